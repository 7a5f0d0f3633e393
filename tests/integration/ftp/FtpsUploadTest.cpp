#include "FtpFixture.h"

#include "TestCerts.h"
#include "engine/net/FtpSession.h"

#include <filesystem>
#include <gmock/gmock.h>

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// pyftpdlib's TLS handler, in explicit mode (AUTH TLS on the FTP port) or implicit mode (TLS from the first byte);
// it refuses logins and transfers without TLS.
class FtpsUploadTest : public FtpFixture, public ::testing::WithParamInterface<FtpSecurity> {
protected:
    int startTlsServer(const std::string& cert, const std::string& key, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> arguments = {
            "--tls", GetParam() == FtpSecurity::ExplicitTls ? "explicit" : "implicit", "--cert", cert, "--key", key};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return startServer({{User, Password, "elradfmw"}}, arguments);
    }
    TGBAKTask tlsTask() const {
        TGBAKTask task = ftpTask();
        task.FTPSecurity = static_cast<int32_t>(GetParam());
        task.FTPCAFile = testCerts().caFile;
        return task;
    }
};

TEST_P(FtpsUploadTest, UploadsByteForByteUnderTheFinalName) {
    ASSERT_NE(startTlsServer(testCerts().serverCert, testCerts().serverKey), 0);
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

    const auto ctx = upload(tlsTask());

    EXPECT_THAT(ctx->RunErrors, IsEmpty());
    EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
    EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName + ".part")));
    EXPECT_TRUE(traced("Backup file mirrored to FTP server."));
    // The data connection is protected too.
    EXPECT_THAT(server->output(), AllOf(HasSubstr("<- PROT P"), HasSubstr("<- STOR " + BackupName + ".part"),
                                        HasSubstr("<- SIZE " + BackupName + ".part")));
    if (GetParam() == FtpSecurity::ExplicitTls) {
        EXPECT_THAT(server->output(), HasSubstr("<- AUTH "));
    }
    EXPECT_EQ(readFile(tmp.file("Trace.log")).find(Password), std::string::npos);
}

// What the user must learn about: a certificate that does not verify (unknown CA, CA file missing, certificate for
// another name) or a refused login. Each is recorded as the step's error, and the server's older copy stays.
TEST_P(FtpsUploadTest, UntrustedServerOrRefusedLoginFailsAndKeepsTheOlderCopy) {
    const TestCerts& certs = testCerts();
    struct Case {
        const char* name;
        std::string cert, key, caFile, password;
        std::string expected;
    };
    const Case cases[] = {
        {"CA file of another CA", certs.serverCert, certs.serverKey, certs.otherCaFile, Password, "certificate"},
        {"system CAs only", certs.serverCert, certs.serverKey, "", Password, "certificate"},
        {"certificate for another name", certs.wrongNameCert, certs.wrongNameKey, certs.caFile, Password,
         "certificate"},
        {"wrong password", certs.serverCert, certs.serverKey, certs.caFile, "not-the-password",
         "Authentication failed."},
        {"unreadable CA file", certs.serverCert, certs.serverKey, tmp.file("no-such-ca.pem"), Password,
         "Can't read the CA file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp.file("Trace.log"));
        ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));
        ASSERT_NE(startTlsServer(c.cert, c.key), 0);
        TGBAKTask task = tlsTask();
        task.FTPCAFile = c.caFile;
        task.FTPpass = c.password;

        const auto ctx = upload(task);

        ASSERT_EQ(ctx->RunErrors.size(), 1u);
        EXPECT_THAT(errorMessage(ctx->RunErrors[0]),
                    AllOf(StartsWith("FTP Connection: Error server respond: "), HasSubstr(c.expected),
                          EndsWith(". Backup file not mirrored to FTP server.")));
        EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
        EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName + ".part")));
        EXPECT_THAT(server->output(), Not(HasSubstr("STOR")));
        EXPECT_EQ(readFile(tmp.file("Trace.log")).find(c.password), std::string::npos);
    }
}

// The server cuts the protected data connection part-way: the error is recorded, the older copy stays.
TEST_P(FtpsUploadTest, BrokenTransferNeverReplacesTheSlotFile) {
    ASSERT_NE(startTlsServer(testCerts().serverCert, testCerts().serverKey, {"--break-uploads-after", "65536"}), 0);
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

    const auto ctx = upload(tlsTask());

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_THAT(errorMessage(ctx->RunErrors[0]), StartsWith("FTP transfer: Error server respond: "));
    EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
}

// A server that loses the end of an upload yet reports it complete: the size it holds shows it, the upload is sent
// once more, then refused; the short copy never takes the final name.
TEST_P(FtpsUploadTest, ShortUploadIsResentThenRefused) {
    ASSERT_NE(startTlsServer(testCerts().serverCert, testCerts().serverKey, {"--drop-upload-tail", "1000"}), 0);
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

    const auto ctx = upload(tlsTask());

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    // At most size - 1000 bytes: the reset data connections of libcurl may lose more.
    EXPECT_THAT(
        errorMessage(ctx->RunErrors[0]),
        AllOf(StartsWith("FTP transfer: Error server respond: The server holds "),
              HasSubstr(" of the " + std::to_string(backupContent.size()) + " bytes sent: the upload was cut short.")));
    EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
    const std::string output = server->output();
    size_t stores = 0;
    for (size_t at = output.find("<- STOR "); at != std::string::npos; at = output.find("<- STOR ", at + 1))
        ++stores;
    EXPECT_EQ(stores, 2u);
    EXPECT_THAT(output, Not(HasSubstr("<- RNFR")));
}

INSTANTIATE_TEST_SUITE_P(ExplicitAndImplicit, FtpsUploadTest,
                         ::testing::Values(FtpSecurity::ExplicitTls, FtpSecurity::ImplicitTls), [](const auto& info) {
                             return info.param == FtpSecurity::ExplicitTls ? "Explicit" : "Implicit";
                         });

// A server that offers no TLS is refused before the login: the password never crosses the network in clear.
TEST_F(FtpFixture, ExplicitTlsNeverFallsBackToPlainFtp) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    TGBAKTask task = ftpTask();
    task.FTPSecurity = static_cast<int32_t>(FtpSecurity::ExplicitTls);

    const auto ctx = upload(task);

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_THAT(errorMessage(ctx->RunErrors[0]), StartsWith("FTP Connection: Error server respond: "));
    EXPECT_THAT(server->output(), HasSubstr("<- AUTH "));
    EXPECT_THAT(server->output(), AllOf(Not(HasSubstr("<- USER")), Not(HasSubstr("<- PASS"))));
    EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName)));
}

} // namespace
