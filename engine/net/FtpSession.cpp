#include "FtpSession.h"

#include "engine/net/UrlText.h"
#include "platform/UniqueFile.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace {

// Time-outs of the upload: the listen time-out (active mode: the server's data connection) and the read
// time-out of a silent server or a stalled transfer. Keep-alive probes keep the idle control connection
// open through firewalls during long transfers.
constexpr long ListenTimeoutMs = 60'000;
// Time-out of the connection, TLS and SSH handshakes included.
constexpr long ConnectTimeoutSeconds = 30;
constexpr long ReadTimeoutSeconds = 60;
constexpr long KeepAliveIdleSeconds = 10;
constexpr long KeepAliveIntervalSeconds = 1;

// libcurl's SFTP backend names the host key it received in its verbose output before it compares it with the
// pinned one; the Base64 text there carries its '=' padding.
constexpr std::string_view HostKeyNote = "SSH SHA256 fingerprint: ";
// Compared by libcurl with the server's key when none is pinned: it matches no key, so an unknown server is
// refused once its key is known.
constexpr const char* NoHostKey = "-";
// libcurl's text of the SFTP status SSH_FX_FAILURE.
constexpr std::string_view SftpGenericFailure = "Operation failed";

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* session) {
    static_cast<FtpSession*>(session)->noteTraffic(type, data, size);
    return 0;
}

// Folder listings (the SFTP folder check) are read and dropped.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A host name or address that cannot change the meaning of the URL it is put into.
bool validHost(const std::string& host) {
    if (host.empty())
        return false;
    for (unsigned char c : host) {
        const bool ok = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

std::string hostForUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

const char* scheme(FtpSecurity security) {
    switch (security) {
    case FtpSecurity::ImplicitTls:
        return "ftps";
    case FtpSecurity::Sftp:
        return "sftp";
    case FtpSecurity::None:
    case FtpSecurity::ExplicitTls:
        break;
    }
    return "ftp";
}

} // namespace

FtpSession::FtpSession(const CurlLibrary& curl, FtpEndpoint endpoint)
    : m_api(curl), m_endpoint(std::move(endpoint)), m_curl(curl.easy_init()) {}

FtpSession::~FtpSession() = default;

Status FtpSession::connect() {
    if (!m_curl)
        return Status::failure("libcurl could not create a transfer handle.");
    if (!validHost(m_endpoint.host))
        return Status::failure("Invalid host name \"" + m_endpoint.host + "\".");
    if (m_endpoint.port < 1 || m_endpoint.port > 65535)
        return Status::failure("Invalid port " + std::to_string(m_endpoint.port) + ".");
    if (hasLineBreak(m_endpoint.user) || hasLineBreak(m_endpoint.password))
        return Status::failure("The user name or password holds a line break.");
    CURL* c = m_curl.get();
    m_api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme(m_endpoint.security));
    m_api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    m_api.easy_setopt(c, CURLOPT_ERRORBUFFER, m_error);
    m_api.easy_setopt(c, CURLOPT_VERBOSE, 1L);
    m_api.easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    m_api.easy_setopt(c, CURLOPT_DEBUGDATA, this);
    m_api.easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    if (!m_endpoint.user.empty()) {
        m_api.easy_setopt(c, CURLOPT_USERNAME, m_endpoint.user.c_str());
        m_api.easy_setopt(c, CURLOPT_PASSWORD, m_endpoint.password.c_str());
    }
    // One CWD with the whole folder, as the user typed it, instead of one per path element.
    m_api.easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    m_api.easy_setopt(c, CURLOPT_FTPPORT, m_endpoint.passive ? nullptr : "-");
    m_api.easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, ListenTimeoutMs);
    m_api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    m_api.easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, ReadTimeoutSeconds);
    m_api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    m_api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ReadTimeoutSeconds);
    m_api.easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    m_api.easy_setopt(c, CURLOPT_TCP_KEEPIDLE, KeepAliveIdleSeconds);
    m_api.easy_setopt(c, CURLOPT_TCP_KEEPINTVL, KeepAliveIntervalSeconds);
    if (!m_endpoint.httpProxyHost.empty() && !validHost(m_endpoint.httpProxyHost))
        return Status::failure("Invalid proxy host name \"" + m_endpoint.httpProxyHost + "\".");
    m_api.setHttpProxy(c, m_endpoint.httpProxyHost, m_endpoint.httpProxyPort, m_endpoint.httpProxyUser,
                       m_endpoint.httpProxyPassword);
    if (!m_endpoint.httpProxyHost.empty())
        m_api.easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (Status secured = setSecurity(); !secured)
        return secured;
    // libcurl's SFTP logs in and stops when it is asked for no body; the listing of the login folder is what
    // proves that the session works.
    m_folderPath = sftp() ? "/~/" : "/";
    const CURLcode code = sftp() ? listFolder(m_folderPath) : perform(m_folderPath, true, nullptr);
    m_connected = code == CURLE_OK;
    return m_connected ? Status::success() : Status::failure(errorText(code));
}

Status FtpSession::setSecurity() {
    CURL* c = m_curl.get();
    switch (m_endpoint.security) {
    case FtpSecurity::None:
        return Status::success();
    case FtpSecurity::Sftp:
        return setSshLogin();
    case FtpSecurity::ExplicitTls:
    case FtpSecurity::ImplicitTls:
        break;
    }
    // Control and data connections both under TLS (RFC 4217: PBSZ 0, PROT P); a server that offers no TLS
    // is refused, never used in clear.
    m_api.easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    m_api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    m_api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_endpoint.caFile.empty())
        return Status::success();
    Result<std::string> bundle = m_api.caBundleWith(c, m_endpoint.caFile);
    if (!bundle)
        return Status::failure(bundle.error());
    m_caBundle = *bundle;
    m_api.setCaBundle(c, m_caBundle);
    return Status::success();
}

Status FtpSession::setSshLogin() {
    CURL* c = m_curl.get();
    if (m_endpoint.user.empty())
        return Status::failure("SFTP needs a user name.");
    if (m_endpoint.hostKey.empty()) {
        m_pinnedKey = NoHostKey;
    } else {
        const std::optional<std::string> key = NormalizedHostKey(m_endpoint.hostKey);
        if (!key)
            return Status::failure("The host key fingerprint \"" + m_endpoint.hostKey +
                                   "\" is not a SHA-256 fingerprint as ssh-keygen -lf prints it (SHA256:...).");
        m_pinnedKey = key->substr(FingerprintPrefix.size());
    }
    // Always set: without it libcurl would fall back to a known_hosts check that, with no file, trusts any key.
    m_api.easy_setopt(c, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, m_pinnedKey.c_str());
    long methods = 0;
    if (!m_endpoint.keyFile.empty()) {
        methods |= CURLSSH_AUTH_PUBLICKEY;
        m_api.easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, m_endpoint.keyFile.c_str());
        // No public key file: libssh2 derives the public key from the private one.
        m_api.easy_setopt(c, CURLOPT_SSH_PUBLIC_KEYFILE, "");
        if (!m_endpoint.keyPassphrase.empty())
            m_api.easy_setopt(c, CURLOPT_KEYPASSWD, m_endpoint.keyPassphrase.c_str());
    }
    // Only the login the task names: libcurl would otherwise also try the keys in the user's ~/.ssh.
    if (m_endpoint.keyFile.empty() || !m_endpoint.password.empty())
        methods |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
    m_api.easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, methods);
    // Backups hold the whole database.
    m_api.easy_setopt(c, CURLOPT_NEW_FILE_PERMS, 0600L);
    return Status::success();
}

Status FtpSession::enterFolder(const std::string& folder) {
    if (hasLineBreak(folder))
        return Status::failure("The folder name holds a line break.");
    CURLcode code = CURLE_OK;
    if (sftp()) {
        // As on FTP, a folder without a leading '/' is taken from the login folder.
        m_folderPath = (folder.front() == '/' ? "" : "/~/") + PercentEncode(folder, true) + "/";
        m_sftpFolder = folder;
        code = listFolder(m_folderPath);
    } else {
        // With one CWD per transfer, libcurl sends everything before the last '/' of the decoded path as is.
        m_folderPath = "/" + PercentEncode(folder, true) + "/";
        code = perform(m_folderPath, true, nullptr);
    }
    if (code == CURLE_OK)
        return Status::success();
    return Status::failure("Can't change to folder \"" + folder + "\": " + errorText(code));
}

Status FtpSession::upload(const std::string& localPath, const std::string& remoteName) {
    if (hasLineBreak(remoteName))
        return Status::failure("The file name holds a line break.");
    UniqueFile file(std::fopen(localPath.c_str(), "rb"));
    struct stat info {};
    if (!file || ::fstat(fileno(file.get()), &info) != 0)
        return Status::failure("Can't read " + localPath + ".");
    const auto size = static_cast<curl_off_t>(info.st_size);
    const std::string partName = remoteName + ".part";
    const Commands rename = sftp() ? commands({"rename " + quotedSftpPath(partName) + " " + quotedSftpPath(remoteName)})
                                   : commands({"RNFR " + partName, "RNTO " + remoteName});
    if (!rename)
        return Status::failure("Out of memory.");
    CURLcode code = CURLE_OK;
    if (tls()) {
        if (Status whole = storeWhole(file.get(), size, partName); !whole)
            return whole;
        code = perform(m_folderPath, true, rename.get());
    } else {
        code = store(file.get(), size, partName, rename.get());
    }
    if (code == CURLE_OK)
        return Status::success();
    if (code != CURLE_QUOTE_ERROR)
        return Status::failure(errorText(code));
    // The whole file is on the server; only the rename failed. Some servers refuse to rename over an existing
    // file: remove the old one and try once more. The final name is never written directly: a transfer cut
    // mid-way would leave a truncated file over the server's complete copy.
    // SFTP servers of protocol version 3 (OpenSSH's) refuse to rename over a file whatever libcurl asks for, with
    // the generic failure status; a refusal for any other reason (no right to rename) keeps the older copy.
    const bool renameRefused =
        sftp() ? std::string_view(m_error).find(SftpGenericFailure) != std::string_view::npos : m_lastCommand == "RNTO";
    Status renamed = renameRefused ? renameReplacing(partName, remoteName) : Status::failure(errorText(code));
    if (renamed)
        return renamed;
    return Status::failure(renamed.error() + " The complete upload is kept on the server as " + partName + ".");
}

CURLcode FtpSession::store(FILE* file, curl_off_t size, const std::string& remoteName, curl_slist* afterCommands) {
    CURL* c = m_curl.get();
    std::rewind(file);
    m_api.easy_setopt(c, CURLOPT_UPLOAD, 1L);
    m_api.easy_setopt(c, CURLOPT_READDATA, file);
    m_api.easy_setopt(c, CURLOPT_INFILESIZE_LARGE, size);
    const CURLcode code = perform(m_folderPath + PercentEncode(remoteName, true), false, afterCommands);
    m_api.easy_setopt(c, CURLOPT_UPLOAD, 0L);
    m_api.easy_setopt(c, CURLOPT_READDATA, nullptr);
    return code;
}

// libcurl closes an FTPS data connection without reading what the server sent on it (TLS 1.3 session tickets):
// the connection may then be reset, and a server can lose the upload's last bytes yet report it complete. The
// size the server holds is checked before the rename, and a short upload is sent once more.
Status FtpSession::storeWhole(FILE* file, curl_off_t size, const std::string& partName) {
    curl_off_t held = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const CURLcode code = store(file, size, partName, nullptr);
        if (code != CURLE_OK)
            return Status::failure(errorText(code));
        held = remoteSize(partName);
        // A server that does not tell the size (no SIZE command) is taken at its word.
        if (held < 0 || held == size)
            return Status::success();
    }
    return Status::failure("The server holds " + std::to_string(held) + " of the " + std::to_string(size) +
                           " bytes sent: the upload was cut short.");
}

curl_off_t FtpSession::remoteSize(const std::string& name) {
    curl_off_t length = -1;
    if (perform(m_folderPath + PercentEncode(name, true), true, nullptr) != CURLE_OK ||
        m_api.easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return length;
}

Status FtpSession::renameReplacing(const std::string& from, const std::string& to) {
    const Commands rename =
        sftp() ? commands({"rm " + quotedSftpPath(to), "rename " + quotedSftpPath(from) + " " + quotedSftpPath(to)})
               : commands({"DELE " + to, "RNFR " + from, "RNTO " + to});
    if (!rename)
        return Status::failure("Out of memory.");
    const CURLcode code = perform(m_folderPath, true, rename.get());
    return code == CURLE_OK ? Status::success() : Status::failure(errorText(code));
}

void FtpSession::close() {
    m_curl.reset();
    m_connected = false;
}

CURLcode FtpSession::perform(const std::string& path, bool noBody, curl_slist* afterCommands) {
    CURL* c = m_curl.get();
    m_lastReply.clear();
    m_lastCommand.clear();
    m_error[0] = '\0';
    const std::string target = url(path);
    m_api.easy_setopt(c, CURLOPT_URL, target.c_str());
    m_api.easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
    m_api.easy_setopt(c, CURLOPT_POSTQUOTE, afterCommands);
    const CURLcode code = m_api.easy_perform(c);
    m_api.easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    return code;
}

CURLcode FtpSession::listFolder(const std::string& path) {
    return perform(path, false, nullptr);
}

std::string FtpSession::quotedSftpPath(const std::string& name) const {
    const std::string path = m_sftpFolder.empty() ? name : m_sftpFolder + "/" + name;
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void FtpSession::noteTraffic(curl_infotype type, const char* data, size_t size) {
    std::string text(data, size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (type == CURLINFO_TEXT && text.rfind(HostKeyNote, 0) == 0) {
        if (const auto key = NormalizedHostKey(text.substr(HostKeyNote.size())))
            m_serverHostKey = *key;
    } else if (type == CURLINFO_HEADER_IN) {
        const size_t lineStart = text.find_last_of('\n');
        m_lastReply = lineStart == std::string::npos ? text : text.substr(lineStart + 1);
    } else if (type == CURLINFO_HEADER_OUT) {
        // Only the verb: the argument of PASS is a password.
        m_lastCommand = text.substr(0, text.find(' '));
    }
}

std::string FtpSession::errorText(CURLcode code) const {
    if (sftp() && code == CURLE_PEER_FAILED_VERIFICATION && !m_serverHostKey.empty()) {
        if (m_pinnedKey == NoHostKey)
            return "The server's host key " + m_serverHostKey + " is not trusted: no host key fingerprint is set.";
        return "The server's host key " + m_serverHostKey + " does not match the pinned host key " +
               std::string(FingerprintPrefix) + m_pinnedKey + ".";
    }
    // An FTP error reply "4xx text" or "5xx text": the server's own words, as the user's FTP client shows them.
    const std::string& r = m_lastReply;
    const bool ftpError = r.size() > 4 && (r[0] == '4' || r[0] == '5') &&
                          std::isdigit(static_cast<unsigned char>(r[1])) &&
                          std::isdigit(static_cast<unsigned char>(r[2])) && (r[3] == ' ' || r[3] == '-');
    if (ftpError)
        return r.substr(4);
    if (m_error[0] != '\0')
        return m_error;
    return m_api.easy_strerror(code);
}

std::string FtpSession::url(const std::string& path) const {
    return std::string(scheme(m_endpoint.security)) + "://" + hostForUrl(m_endpoint.host) + ":" +
           std::to_string(m_endpoint.port) + path;
}

FtpSession::Commands FtpSession::commands(std::initializer_list<std::string> lines) const {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* longer = m_api.slist_append(list, line.c_str());
        if (!longer) {
            m_api.slist_free_all(list);
            return Commands();
        }
        list = longer;
    }
    return Commands(list);
}
