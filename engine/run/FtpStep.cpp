#include "FtpStep.h"

#include "engine/net/CurlLibrary.h"
#include "engine/net/FtpSession.h"
#include "platform/FileKind.h"

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// Names of the ProxyType values, for messages.
const std::array<const char*, 10> ProxyKindNames = {
    "None",         "UserSite",         "Site",        "Open", "UserPass", "Transparent", "UserHostFireWallID",
    "NovellBorder", "HttpProxyWithFtp", "CustomProxy",
};

// "host" for the standard port, "host:port" otherwise: the target as an FTP proxy reads it from the login.
std::string proxyTarget(const TGBAKTask& task) {
    return task.FTPport == 21 ? task.FTPhost : task.FTPhost + ":" + std::to_string(task.FTPport);
}

std::string userOrAnonymous(const TGBAKTask& task) {
    return task.FTPuser.empty() ? "anonymous" : task.FTPuser;
}

// The connection for the task under the proxy settings, or why there is none: the proxy types whose login
// sequence libcurl cannot send (a second login on the same connection, SITE or OPEN commands, a user's
// own script) are refused rather than bypassed.
struct ConnectionPlan {
    std::optional<FtpEndpoint> endpoint;
    std::string refusal;
};

std::string proxyRefusal(const SchedulerOptions& options, const std::string& detail) {
    return std::string("FTP Mirror step: Proxy type \"") + ProxyKindNames[static_cast<size_t>(options.ProxyType)] +
           "\"" + detail + " is not supported. Backup file not mirrored to FTP server.";
}

// The task's security setting; a number this program does not know is refused rather than taken as plain FTP.
std::optional<FtpSecurity> securityOf(const TGBAKTask& task) {
    if (task.FTPSecurity < 0 || task.FTPSecurity > static_cast<int>(FtpSecurity::Sftp))
        return std::nullopt;
    return static_cast<FtpSecurity>(task.FTPSecurity);
}

const char* securityName(FtpSecurity security) {
    switch (security) {
    case FtpSecurity::ExplicitTls:
        return "Explicit TLS";
    case FtpSecurity::ImplicitTls:
        return "Implicit TLS";
    case FtpSecurity::Sftp:
        return "SFTP";
    case FtpSecurity::None:
        break;
    }
    return "None";
}

FtpEndpoint directEndpoint(const TGBAKTask& task, FtpSecurity security) {
    FtpEndpoint endpoint;
    endpoint.host = task.FTPhost;
    endpoint.port = task.FTPport;
    endpoint.user = task.FTPuser;
    endpoint.password = task.FTPpass;
    endpoint.passive = task.FTPpassive;
    endpoint.security = security;
    endpoint.caFile = task.FTPCAFile;
    endpoint.hostKey = task.SFTPHostKey;
    endpoint.keyFile = task.SFTPKeyFile;
    endpoint.keyPassphrase = task.SFTPKeyPass;
    return endpoint;
}

ConnectionPlan planConnection(const TGBAKTask& task, const SchedulerOptions& options) {
    const std::optional<FtpSecurity> security = securityOf(task);
    if (!security)
        return {std::nullopt, "FTP Mirror step: Unknown FTP security setting " + std::to_string(task.FTPSecurity) +
                                  ". Backup file not mirrored to FTP server."};
    FtpEndpoint direct = directEndpoint(task, *security);
    // Type 0, a negative one and one above the known types all mean no proxy.
    if (options.ProxyType <= 0 || options.ProxyType >= static_cast<int>(ProxyKindNames.size()))
        return {direct, {}};
    // Only a tunnel carries TLS or SSH end to end; an FTP proxy would hold the TLS session itself, or cannot
    // relay SSH at all.
    if (*security != FtpSecurity::None && static_cast<ProxyKind>(options.ProxyType) != ProxyKind::HttpProxyWithFtp)
        return {std::nullopt, proxyRefusal(options, std::string(" with security \"") + securityName(*security) + "\"")};
    FtpEndpoint viaFtpProxy = direct;
    viaFtpProxy.host = options.ProxyHost;
    viaFtpProxy.port = options.ProxyPort;
    switch (static_cast<ProxyKind>(options.ProxyType)) {
    case ProxyKind::UserSite: // USER user@host, PASS password, sent to the proxy
        if (!options.ProxyUser.empty())
            return {std::nullopt, proxyRefusal(options, " with a proxy user")};
        viaFtpProxy.user = userOrAnonymous(task) + "@" + proxyTarget(task);
        return {viaFtpProxy, {}};
    case ProxyKind::UserPass: // USER user@proxyuser@host, PASS password@proxypassword
        viaFtpProxy.user = userOrAnonymous(task) + "@" + options.ProxyUser + "@" + proxyTarget(task);
        if (!options.ProxyPass.empty())
            viaFtpProxy.password = task.FTPpass + "@" + options.ProxyPass;
        return {viaFtpProxy, {}};
    case ProxyKind::HttpProxyWithFtp: // CONNECT tunnels through an HTTP proxy for control and data
        direct.httpProxyHost = options.ProxyHost;
        direct.httpProxyPort = options.ProxyPort;
        direct.httpProxyUser = options.ProxyUser;
        direct.httpProxyPassword = options.ProxyPass;
        return {direct, {}};
    default:
        return {std::nullopt, proxyRefusal(options, "")};
    }
}

void recordTransferError(RunContext& ctx, const std::string& text) {
    const std::string message = "FTP transfer: Error server respond: " + text;
    ctx.Trace(message);
    ctx.AddRunError(message);
}

void transfer(RunContext& ctx, FtpSession& session) {
    if (!ctx.Task.FTPfolder.empty()) {
        // A folder the server refuses is this step's error; the run goes on with its log and error steps.
        const Status entered = session.enterFolder(ctx.Task.FTPfolder);
        if (!entered) {
            recordTransferError(ctx, entered.error());
            return;
        }
    }
    ctx.Trace("Trying to mirror backup file to FTP server.");
    const std::string name = std::filesystem::path(ctx.FinalFileName).filename().string();
    const Status uploaded = session.upload(ctx.FinalFileName, name);
    if (uploaded)
        ctx.Trace("Backup file mirrored to FTP server.");
    else
        recordTransferError(ctx, uploaded.error());
}

} // namespace

void UploadBackup(RunContext& ctx) {
    if (!IsRegularFile(ctx.FinalFileName)) {
        ctx.Trace("Can't find backup file to be mirrored to FTP server.");
        ctx.AddRunError("FTP Mirror step: Backup file to be mirrored to FTP server not found.");
        return;
    }
    const ConnectionPlan plan = planConnection(ctx.Task, ctx.Options);
    if (!plan.endpoint) {
        ctx.Trace(plan.refusal);
        ctx.AddRunError(plan.refusal);
        return;
    }
    const auto& curl = CurlLibrary::get();
    if (!curl) {
        recordTransferError(ctx, curl.error());
        return;
    }
    FtpSession session(**curl, *plan.endpoint);
    ctx.Trace("Trying to connect to FTP server");
    const Status connected = session.connect();
    // A backup that never reached the server is a failed step, whatever stopped it (a refused login, a server
    // that is down): it is recorded, not only traced.
    if (!connected) {
        ctx.Trace("FTP Connection: Error server respond: " + connected.error());
        // The reason may end a sentence of its own (TLS and SSH failures do).
        const std::string& why = connected.error();
        ctx.AddRunError("FTP Connection: Error server respond: " + why + (why.ends_with('.') ? "" : ".") +
                        " Backup file not mirrored to FTP server.");
    }
    if (!session.connected())
        return;
    ctx.Trace("FTP Connection: Success");
    transfer(ctx, session);
    ctx.Trace("Closing connection to FTP server.");
    session.close();
    ctx.Trace("Connection to FTP server closed");
}

Result<std::string> FetchSftpHostKey(const TGBAKTask& task, const SchedulerOptions& options) {
    TGBAKTask probe = task;
    probe.FTPSecurity = static_cast<int32_t>(FtpSecurity::Sftp);
    probe.SFTPHostKey.clear();
    const ConnectionPlan plan = planConnection(probe, options);
    if (!plan.endpoint)
        return Result<std::string>::failure(plan.refusal);
    const auto& curl = CurlLibrary::get();
    if (!curl)
        return Result<std::string>::failure(curl.error());
    FtpSession session(**curl, *plan.endpoint);
    const Status connected = session.connect();
    if (!session.serverHostKey().empty())
        return session.serverHostKey();
    return Result<std::string>::failure(connected ? "The server showed no host key." : connected.error());
}
