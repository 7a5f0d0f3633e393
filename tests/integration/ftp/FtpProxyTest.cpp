/*
 * Tests how the FTP upload step uses the configured proxy. HttpProxyTest runs tinyproxy in front
 * of the FTP server and checks that the control and passive data connections both go through
 * CONNECT tunnels, and that a refused proxy login becomes the step's single error. The FtpFixture
 * tests cover FTP proxies that carry the target in the login, proxy types and security settings
 * that are refused with a recorded error instead of a direct connection, and proxy types that must
 * connect directly.
 */
#include "FtpFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Used for tinyproxy's BasicAuth and, in the FTP proxy cases, as part of the expected login.
const std::string ProxyUser = "fwuser";
const std::string ProxyPassword = "Fw-pass-71";

class HttpProxyTest : public FtpFixture {
protected:
    void SetUp() override {
        FtpFixture::SetUp();
        // The data connections of passive mode go to these ports; the proxy allows CONNECT to them and to the
        // control port only.
        for (int i = 0; i < 4; ++i)
            passivePorts.push_back(std::to_string(freePort()));
        std::vector<std::string> extra = {"--passive-ports"};
        extra.insert(extra.end(), passivePorts.begin(), passivePorts.end());
        ASSERT_NE(startServer({{User, Password, "elradfmw"}}, extra), 0);
        proxyPort = freePort();
        std::ofstream config(tmp.file("tinyproxy.conf"));
        // LogLevel Connect makes the proxy log each CONNECT it serves, which the tests read from
        // its output; ConnectPort limits tunnels to the control port and the passive ports.
        config << "Port " << proxyPort << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Connect\n"
               << "MaxClients 20\nBasicAuth " << ProxyUser << " " << ProxyPassword << "\nConnectPort " << serverPort
               << "\n";
        for (const std::string& port : passivePorts)
            config << "ConnectPort " << port << "\n";
        config.close();
        // With -d tinyproxy stays in the foreground, so PeerProcess owns it and captures its log.
        proxy = std::make_unique<PeerProcess>(
            std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", tmp.file("tinyproxy.conf")},
            tmp.file("tinyproxy.log"));
        addPeerLog("tinyproxy", proxy.get());
        ASSERT_TRUE(waitForListening(proxyPort, 5s));
    }
    void TearDown() override {
        // The base TearDown runs first because peerLogs holds a raw pointer to the proxy, whose
        // output it prints on failure; resetting the proxy first would leave that pointer
        // dangling.
        FtpFixture::TearDown();
        proxy.reset();
    }

    SchedulerOptions proxyOptions(const std::string& password) const {
        SchedulerOptions options;
        options.ProxyType = static_cast<int>(ProxyKind::HttpProxyWithFtp);
        options.ProxyHost = "127.0.0.1";
        options.ProxyPort = proxyPort;
        options.ProxyUser = ProxyUser;
        options.ProxyPass = password;
        return options;
    }

    std::vector<std::string> passivePorts;
    int proxyPort = 0;
    std::unique_ptr<PeerProcess> proxy;
};

TEST_F(HttpProxyTest, PassiveUploadGoesThroughTheProxyTunnel) {
    const auto ctx = upload(ftpTask(), proxyOptions(ProxyPassword));

    EXPECT_THAT(ctx->RunErrors, IsEmpty());
    EXPECT_TRUE(traced("Backup file mirrored to FTP server."));
    EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
    const std::string proxyLog = proxy->output();
    // The trailing space stops a port from matching a longer one, so port 21 would not match a log
    // line for 2121.
    EXPECT_THAT(proxyLog, HasSubstr("CONNECT 127.0.0.1:" + std::to_string(serverPort) + " "));
    // Passive mode opens the data connection to one of the listed ports, and which one is not
    // known, so any one tunnelled is enough.
    const bool dataTunnelled = std::any_of(passivePorts.begin(), passivePorts.end(), [&](const std::string& port) {
        return proxyLog.find("CONNECT 127.0.0.1:" + port + " ") != std::string::npos;
    });
    EXPECT_TRUE(dataTunnelled);
    EXPECT_EQ(readFile(tmp.file("Trace.log")).find(ProxyPassword), std::string::npos);
}

TEST_F(HttpProxyTest, RefusedProxyLoginIsRecordedAsTheStepsError) {
    const auto ctx = upload(ftpTask(), proxyOptions("wrong"));

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_THAT(ctx->RunErrors[0], HasSubstr(" -> FTP Connection: Error server respond: "));
    EXPECT_THAT(ctx->RunErrors[0], HasSubstr("CONNECT tunnel failed"));
    const std::vector<std::string> trace = traceMessages();
    // The refused tunnel must stop the step after its error message, with nothing traced after it.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_THAT(trace[1], StartsWith("FTP Connection: Error server respond: "));
    EXPECT_THAT(trace[1], HasSubstr("CONNECT tunnel failed"));
    EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName)));
}

// FTP proxies that read the target from the login: the stand-in proxy is an FTP server whose account is named
// exactly as the proxy expects to receive it.
TEST_F(FtpFixture, FtpProxyLoginsCarryTheTarget) {
    struct Case {
        ProxyKind kind;
        std::string proxyUser;
        std::string proxyPassword;
        int ftpPort;
        ServerUser expectedLogin;
    };
    // UserSite logs in as user@host, adding the port only when it is not 21 (2121 gives
    // "@backup.example:2121"). UserPass joins user@proxyUser@host and password@proxyPassword.
    const Case cases[] = {
        {ProxyKind::UserSite, "", "", 21, {User + "@backup.example", Password, "elradfmw"}},
        {ProxyKind::UserSite, "", "", 2121, {User + "@backup.example:2121", Password, "elradfmw"}},
        {ProxyKind::UserPass,
         ProxyUser,
         ProxyPassword,
         21,
         {User + "@" + ProxyUser + "@backup.example", Password + "@" + ProxyPassword, "elradfmw"}},
    };
    std::vector<ServerUser> accounts;
    for (const Case& c : cases)
        accounts.push_back(c.expectedLogin);
    // The FTP server has every expected login as an account, so a login put together differently
    // is refused and the upload fails.
    ASSERT_NE(startServer(accounts), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedLogin.name);
        // Each case must create the file itself, not find the one the previous case uploaded.
        std::filesystem::remove(serverFile("backups/" + BackupName));
        TGBAKTask task = ftpTask();
        // The only connection goes to the proxy address, so this host name appears only inside the
        // login.
        task.FTPhost = "backup.example";
        task.FTPport = c.ftpPort;
        SchedulerOptions options;
        options.ProxyType = static_cast<int>(c.kind);
        options.ProxyHost = "127.0.0.1";
        options.ProxyPort = serverPort;
        options.ProxyUser = c.proxyUser;
        options.ProxyPass = c.proxyPassword;

        const auto ctx = upload(task, options);

        EXPECT_THAT(ctx->RunErrors, IsEmpty());
        EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
    }
}

// Proxy types whose login sequence cannot be sent are refused and recorded, never bypassed by a direct
// connection.
TEST_F(FtpFixture, UnsupportedProxyTypesAreRecorded) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    struct Case {
        int type;
        std::string proxyUser;
        std::string expected;
        int32_t security = 0;
    };
    const std::string tail = " is not supported. Backup file not mirrored to FTP server.";
    // The security values 1, 2 and 3 appear in the messages as "Explicit TLS", "Implicit TLS" and
    // "SFTP"; type 1 is allowed only without a proxy user and security.
    const Case cases[] = {
        {2, "", "FTP Mirror step: Proxy type \"Site\"" + tail},
        {3, "", "FTP Mirror step: Proxy type \"Open\"" + tail},
        {5, "", "FTP Mirror step: Proxy type \"Transparent\"" + tail},
        {6, "", "FTP Mirror step: Proxy type \"UserHostFireWallID\"" + tail},
        {7, "", "FTP Mirror step: Proxy type \"NovellBorder\"" + tail},
        {9, "", "FTP Mirror step: Proxy type \"CustomProxy\"" + tail},
        {1, ProxyUser, "FTP Mirror step: Proxy type \"UserSite\" with a proxy user" + tail},
        // An FTP proxy would end the TLS session itself, and cannot relay SSH at all.
        {1, "", "FTP Mirror step: Proxy type \"UserSite\" with security \"SFTP\"" + tail, 3},
        {4, ProxyUser, "FTP Mirror step: Proxy type \"UserPass\" with security \"Explicit TLS\"" + tail, 1},
        {4, ProxyUser, "FTP Mirror step: Proxy type \"UserPass\" with security \"Implicit TLS\"" + tail, 2},
        // A security setting this program does not know is not taken as plain FTP.
        {0, "", "FTP Mirror step: Unknown FTP security setting 7. Backup file not mirrored to FTP server.", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Removing the trace leaves only this case's message, which ElementsAre requires.
        std::filesystem::remove(tmp.file("Trace.log"));
        SchedulerOptions options;
        options.ProxyType = c.type;
        options.ProxyHost = "127.0.0.1";
        options.ProxyPort = serverPort;
        options.ProxyUser = c.proxyUser;
        TGBAKTask task = ftpTask();
        task.FTPSecurity = c.security;

        const auto ctx = upload(task, options);

        ASSERT_EQ(ctx->RunErrors.size(), 1u);
        EXPECT_THAT(ctx->RunErrors[0], ::testing::EndsWith(" -> " + c.expected));
        EXPECT_THAT(traceMessages(), ElementsAre(c.expected));
    }
    // No case sent a login to the server at the proxy address, either as a proxy or as a direct
    // bypass.
    EXPECT_THAT(server->output(), ::testing::Not(HasSubstr("USER")));
}

// Type 0 and a hand-edited type above the known ones connect directly, whatever the proxy values and the
// process environment say.
TEST_F(FtpFixture, NoProxyTypesConnectDirectly) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    const int unusedPort = freePort();
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(unusedPort);
    // Both variables point to a port nobody listens on, so the upload fails if the step uses
    // either of them.
    setenv("ftp_proxy", deadProxy.c_str(), 1);
    setenv("all_proxy", deadProxy.c_str(), 1);
    for (int type : {0, 12, -1}) {
        SCOPED_TRACE(type);
        std::filesystem::remove(serverFile("backups/" + BackupName));
        SchedulerOptions options;
        options.ProxyType = type;
        options.ProxyHost = "127.0.0.1";
        // The same unused port: any attempt to go through the configured proxy would fail.
        options.ProxyPort = unusedPort;
        options.ProxyUser = ProxyUser;
        options.ProxyPass = ProxyPassword;

        const auto ctx = upload(ftpTask(), options);

        EXPECT_THAT(ctx->RunErrors, IsEmpty());
        EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
    }
    // Clears the variables so that later tests in the same process are not affected by them.
    unsetenv("ftp_proxy");
    unsetenv("all_proxy");
}

} // namespace
