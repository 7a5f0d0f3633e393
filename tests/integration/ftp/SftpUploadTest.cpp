#include "FtpFixture.h"

#include "SshPeer.h"
#include "engine/net/FtpSession.h"
#include "engine/run/FtpStep.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <iostream>
#include <sys/stat.h>

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

const std::string SshPassword = "Sftp-pw 3#x";

// OpenSSH's sshd serving SFTP with the test's server folder as the start folder.
class SftpFixture : public FtpFixture {
protected:
    void SetUp() override {
        FtpFixture::SetUp();
        std::filesystem::create_directories(tmp.file("sshd"));
        ASSERT_TRUE(sshd.start(home, SshPassword)) << sshd.output();
    }
    void TearDown() override {
        // Tests restart the server: its output is read here, not through a pointer kept from the start.
        if (HasFailure())
            std::cout << "--- sshd output\n" << sshd.output();
        FtpFixture::TearDown();
    }

    // Logs in by the user key; the pinned host key is the server's.
    TGBAKTask sftpTask() const {
        TGBAKTask task = ftpTask();
        task.FTPSecurity = static_cast<int32_t>(FtpSecurity::Sftp);
        task.FTPport = sshd.port();
        task.FTPuser = sshd.user();
        task.FTPpass.clear();
        task.SFTPHostKey = sshd.keys().hostKeyFingerprint;
        task.SFTPKeyFile = sshd.keys().userKey;
        task.SFTPKeyPass = sshd.keys().userKeyPassphrase;
        return task;
    }
    TGBAKTask passwordTask() const {
        TGBAKTask task = sftpTask();
        task.SFTPKeyFile.clear();
        task.SFTPKeyPass.clear();
        task.FTPpass = SshPassword;
        return task;
    }
    std::string traceText() const { return readFile(tmp.file("Trace.log")); }

    SshPeer sshd{tmp.file("sshd")};
};

// Both logins upload into a folder relative to the login folder, replace the older copy (OpenSSH renames over no
// file: the older copy goes once the new one is complete), and leave the copy readable by its owner only.
TEST_F(SftpFixture, UploadsByteForByteUnderTheFinalNameWithKeyOrPassword) {
    std::filesystem::create_directories(serverFile("backups/daily \"set\""));
    struct Case {
        const char* name;
        TGBAKTask task;
    };
    std::vector<Case> cases = {{"key file", sftpTask()}};
    if (sshd.passwordLogin())
        cases.push_back({"password", passwordTask()});
    else
        std::cout << "Password login not tested: sshd checks passwords only when the test runs as root.\n";
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp.file("Trace.log"));
        const std::string copy = serverFile("backups/daily \"set\"/" + BackupName);
        ASSERT_TRUE(writeFile(copy, OlderCopy));
        c.task.FTPfolder = "backups/daily \"set\"";

        const auto ctx = upload(c.task);

        EXPECT_THAT(ctx->RunErrors, IsEmpty());
        EXPECT_TRUE(readFile(copy) == backupContent);
        EXPECT_FALSE(fileExists(copy + ".part"));
        struct stat info {};
        ASSERT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(traced("Backup file mirrored to FTP server."));
        EXPECT_EQ(traceText().find(SshPassword), std::string::npos);
        EXPECT_EQ(traceText().find(sshd.keys().userKeyPassphrase), std::string::npos);
    }
}

// A server that refuses renames: the complete upload stays under its temporary name, the error says so, and the
// older copy under the final name is neither removed nor written.
TEST_F(SftpFixture, RefusedRenameKeepsTheCompleteUploadAndTheOlderCopy) {
    sshd.stop();
    ASSERT_TRUE(sshd.start(home, SshPassword, "rename,posix-rename")) << sshd.output();
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

    const auto ctx = upload(sftpTask());

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_THAT(errorMessage(ctx->RunErrors[0]),
                AllOf(StartsWith("FTP transfer: Error server respond: "),
                      HasSubstr("The complete upload is kept on the server as " + BackupName + ".part.")));
    EXPECT_TRUE(readFile(serverFile("backups/" + BackupName + ".part")) == backupContent);
    EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
}

TEST_F(SftpFixture, AbsoluteFolderIsTakenFromTheRoot) {
    TGBAKTask task = sftpTask();
    task.FTPfolder = serverFile("backups");

    const auto ctx = upload(task);

    EXPECT_THAT(ctx->RunErrors, IsEmpty());
    EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
}

// The host key is never trusted unless pinned: a changed key fails with both fingerprints, an empty fingerprint with
// the server's; a refused login or key fails too. Each is the step's error, the older copy stays untouched.
TEST_F(SftpFixture, UntrustedHostKeyOrRefusedLoginFailsAndKeepsTheOlderCopy) {
    const std::string serverKey = sshd.keys().hostKeyFingerprint;
    const std::string otherKey = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
    struct Case {
        const char* name;
        TGBAKTask task;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"changed host key", sftpTask(), {"does not match", serverKey, otherKey}},
        {"no host key pinned", sftpTask(), {"is not trusted", serverKey}},
        {"wrong key passphrase", sftpTask(), {"Authentication failure"}},
        {"fingerprint in another form", sftpTask(), {"is not a SHA-256 fingerprint"}},
    };
    cases[0].task.SFTPHostKey = otherKey;
    cases[1].task.SFTPHostKey.clear();
    cases[2].task.SFTPKeyPass = "not-the-passphrase";
    cases[3].task.SFTPHostKey = "MD5:16:27:ac:a5:76:28:2d:36:63:1b:56:4d:eb:df:a6:48";
    if (sshd.passwordLogin()) {
        cases.push_back({"wrong password", passwordTask(), {"Authentication failure"}});
        cases.back().task.FTPpass = "not-the-password";
    }
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp.file("Trace.log"));

        const auto ctx = upload(c.task);

        ASSERT_EQ(ctx->RunErrors.size(), 1u);
        const std::string message = errorMessage(ctx->RunErrors[0]);
        EXPECT_THAT(message, StartsWith("FTP Connection: Error server respond: "));
        for (const std::string& part : c.expected)
            EXPECT_THAT(message, HasSubstr(part));
        EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(serverFile("backups")), {}), 1);
        EXPECT_EQ(traceText().find(c.task.FTPpass.empty() ? "\n-\n" : c.task.FTPpass), std::string::npos);
    }
}

TEST_F(SftpFixture, MissingFolderIsRecorded) {
    TGBAKTask task = sftpTask();
    task.FTPfolder = "no such folder";

    const auto ctx = upload(task);

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_THAT(errorMessage(ctx->RunErrors[0]),
                AllOf(StartsWith("FTP transfer: Error server respond: Can't change to folder \"no such folder\": "),
                      HasSubstr("No such file")));
    EXPECT_TRUE(traced("Connection to FTP server closed"));
}

// SFTP through an HTTP proxy's CONNECT tunnel, the proxy's login included.
TEST_F(SftpFixture, UploadGoesThroughAnHttpProxyTunnel) {
    const int proxyPort = freePort();
    ASSERT_TRUE(
        writeFile(tmp.file("tinyproxy.conf"), "Port " + std::to_string(proxyPort) +
                                                  "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                                                  "LogLevel Connect\nBasicAuth fwuser Fw-pass-71\nConnectPort " +
                                                  std::to_string(sshd.port()) + "\n"));
    PeerProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", tmp.file("tinyproxy.conf")}, tmp.file("tinyproxy.log"));
    ASSERT_TRUE(waitForListening(proxyPort, 5s));
    SchedulerOptions options;
    options.ProxyType = static_cast<int>(ProxyKind::HttpProxyWithFtp);
    options.ProxyHost = "127.0.0.1";
    options.ProxyPort = proxyPort;
    options.ProxyUser = "fwuser";
    options.ProxyPass = "Fw-pass-71";

    const auto ctx = upload(sftpTask(), options);

    EXPECT_THAT(ctx->RunErrors, IsEmpty());
    EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
    EXPECT_THAT(proxy.output(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(sshd.port()) + " "));
    if (HasFailure())
        std::cout << "--- tinyproxy output\n" << proxy.output();
}

// "Get fingerprint" in the properties dialog: the server's key as ssh-keygen -lf prints it, learnt without logging
// in, whatever fingerprint the task holds.
TEST_F(SftpFixture, FetchedHostKeyIsTheServersFingerprint) {
    TGBAKTask task = passwordTask();
    task.SFTPHostKey = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";

    const Result<std::string> key = FetchSftpHostKey(task, {});

    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(*key, sshd.keys().hostKeyFingerprint);
    EXPECT_THAT(sshd.output(), ::testing::Not(HasSubstr("Accepted")));
    EXPECT_THAT(sshd.output(), ::testing::Not(HasSubstr("Failed password")));

    sshd.stop();
    const Result<std::string> none = FetchSftpHostKey(task, {});
    ASSERT_FALSE(none);
    EXPECT_THAT(none.error(), HasSubstr("Failed to connect"));
}

} // namespace
