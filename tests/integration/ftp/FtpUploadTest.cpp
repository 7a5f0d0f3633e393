/*
 * Runs the plain-FTP upload step against a local server that the fixture starts with given
 * accounts and options, then checks what it left behind. Each test seeds server files, adjusts a
 * task built by ftpTask, calls upload, and inspects four things: RunErrors, the trace messages,
 * the files under the server folder, and the commands the server logged. A successful upload
 * writes BackupName + ".part" first and only then takes the final name. Every failure path shown
 * records exactly one error and leaves any older copy under the final name as it was.
 */
#include "FtpFixture.h"

#include <filesystem>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Compared with EXPECT_EQ as a whole vector, so adding, dropping or reordering any trace message
// of a successful run fails both the passive and the active instance.
const std::vector<std::string> SuccessfulUploadTrace = {"Trying to connect to FTP server",
                                                        "FTP Connection: Success",
                                                        "Trying to mirror backup file to FTP server.",
                                                        "Backup file mirrored to FTP server.",
                                                        "Closing connection to FTP server.",
                                                        "Connection to FTP server closed"};

// The bool parameter becomes FTPpassive; ::testing::Bool() runs each TEST_P twice, once per mode.
class FtpUploadTest : public FtpFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FtpUploadTest, UploadsIntoFolderByteForByteAndReplacesTheSlotFile) {
    // A zero from startServer aborts the test before any upload is attempted.
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    std::filesystem::create_directories(serverFile("backups/daily set"));
    // An older copy is seeded under the final name so the test proves it is replaced, not merely
    // created beside it.
    ASSERT_TRUE(writeFile(serverFile("backups/daily set/" + BackupName), OlderCopy));
    TGBAKTask task = ftpTask();
    task.FTPfolder = "backups/daily set";
    task.FTPpassive = GetParam();

    const auto ctx = upload(task);

    EXPECT_THAT(ctx->RunErrors, IsEmpty());
    EXPECT_EQ(traceMessages(), SuccessfulUploadTrace);
    // EXPECT_TRUE on == reports only true/false on failure, so the file contents are never
    // printed.
    EXPECT_TRUE(readFile(serverFile("backups/daily set/" + BackupName)) == backupContent);
    EXPECT_FALSE(fileExists(serverFile("backups/daily set/" + BackupName + ".part")));
    // The password must appear nowhere in Trace.log.
    EXPECT_EQ(readFile(tmp.file("Trace.log")).find(Password), std::string::npos);
    // The server logs received commands prefixed "<- "; passive mode must have sent EPSV and
    // active mode EPRT.
    EXPECT_THAT(server->output(), HasSubstr(GetParam() ? "<- EPSV" : "<- EPRT"));
    EXPECT_THAT(server->output(), HasSubstr("<- TYPE I"));
}

INSTANTIATE_TEST_SUITE_P(PassiveAndActive, FtpUploadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_F(FtpFixture, FolderIsTakenAsTheServerReadsIt) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    // An empty folder puts the file in the server folder itself; "/backups" lands in backups under
    // that same folder, so the leading slash is resolved by the server, not against the local
    // root.
    const std::pair<std::string, std::string> cases[] = {{"", BackupName}, {"/backups", "backups/" + BackupName}};
    for (const auto& [folder, expectedFile] : cases) {
        SCOPED_TRACE(folder);
        TGBAKTask task = ftpTask();
        task.FTPfolder = folder;

        const auto ctx = upload(task);

        EXPECT_THAT(ctx->RunErrors, IsEmpty());
        EXPECT_TRUE(readFile(serverFile(expectedFile)) == backupContent);
    }
}

// Servers that refuse to rename onto an existing file get the old file removed first, once the new one is
// complete on the server.
TEST_F(FtpFixture, ReplacesTheSlotFileOnServersThatDoNotRenameOverFiles) {
    // The extra option makes the server refuse a rename onto an existing name, forcing the
    // remove-then-rename path.
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}, {"--refuse-rename-over"}), 0);
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

    const auto ctx = upload(ftpTask());

    EXPECT_THAT(ctx->RunErrors, IsEmpty());
    EXPECT_TRUE(readFile(serverFile("backups/" + BackupName)) == backupContent);
    EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName + ".part")));
}

// A failed connection (refused login, nothing listening) is the step's error: traced and recorded, nothing
// uploaded.
TEST_F(FtpFixture, ConnectionFailuresAreRecordedAsTheStepsError) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    struct Case {
        const char* name;
        std::string host;
        int port;
        std::string password;
        std::string expectedTrace;
    };
    // "nothing listening" uses freePort() for a port with no server. The host containing '/' is
    // refused by the step itself with "Invalid host name".
    const Case cases[] = {
        {"wrong password", "127.0.0.1", serverPort, "not-the-password",
         "FTP Connection: Error server respond: Authentication failed."},
        {"nothing listening", "127.0.0.1", freePort(), Password,
         "FTP Connection: Error server respond: Failed to connect to 127.0.0.1"},
        {"host that would change the URL", "127.0.0.1/x", serverPort, Password,
         "FTP Connection: Error server respond: Invalid host name \"127.0.0.1/x\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Trace.log is removed before each case so the password check at the end sees only this
        // case's run.
        std::filesystem::remove(tmp.file("Trace.log"));
        TGBAKTask task = ftpTask();
        task.FTPhost = c.host;
        task.FTPport = c.port;
        task.FTPpass = c.password;

        const auto ctx = upload(task);

        ASSERT_EQ(ctx->RunErrors.size(), 1u);
        // The recorded error embeds the trace text after " -> " and ends with the fixed "not
        // mirrored" sentence.
        EXPECT_THAT(ctx->RunErrors[0], HasSubstr(" -> " + c.expectedTrace));
        EXPECT_THAT(ctx->RunErrors[0], EndsWith(". Backup file not mirrored to FTP server."));
        EXPECT_EQ(ctx->RunErrors[0].find(c.password), std::string::npos);
        const std::vector<std::string> trace = traceMessages();
        // Only two trace messages: with no connection made, neither the mirror nor the closing
        // messages appear.
        ASSERT_EQ(trace.size(), 2u);
        EXPECT_EQ(trace[0], "Trying to connect to FTP server");
        EXPECT_THAT(trace[1], StartsWith(c.expectedTrace));
        EXPECT_EQ(readFile(tmp.file("Trace.log")).find(c.password), std::string::npos);
    }
    // Checked once after all three cases: none of them created the file on the server.
    EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName)));
}

TEST_F(FtpFixture, RefusedUploadIsRecordedWithTheServersText) {
    // With this narrower permission string the login succeeds but the server refuses the transfer.
    // The trace still closes the connection after the error.
    ASSERT_NE(startServer({{User, Password, "elr"}}), 0);

    const auto ctx = upload(ftpTask());

    const std::string expected = "FTP transfer: Error server respond: Not enough privileges.";
    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_EQ(errorMessage(ctx->RunErrors[0]), expected);
    EXPECT_THAT(traceMessages(), ElementsAre("Trying to connect to FTP server", "FTP Connection: Success",
                                             "Trying to mirror backup file to FTP server.", expected,
                                             "Closing connection to FTP server.", "Connection to FTP server closed"));
    EXPECT_FALSE(fileExists(serverFile("backups/" + BackupName)));
}

// A folder the server refuses is recorded as the step's error; the step returns so that the run goes on.
TEST_F(FtpFixture, MissingFolderIsRecordedAndTheConnectionClosed) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    TGBAKTask task = ftpTask();
    task.FTPfolder = "no such folder";

    const auto ctx = upload(task);

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_EQ(errorMessage(ctx->RunErrors[0]), "FTP transfer: Error server respond: Can't change to folder \"no such "
                                               "folder\": No such file or directory.");
    EXPECT_THAT(traceMessages(), ElementsAre("Trying to connect to FTP server", "FTP Connection: Success",
                                             errorMessage(ctx->RunErrors[0]), "Closing connection to FTP server.",
                                             "Connection to FTP server closed"));
    // The folder change fails before any transfer, so backups holds neither the file nor a .part.
    EXPECT_TRUE(std::filesystem::is_empty(home + "/backups"));
}

TEST_F(FtpFixture, MissingBackupFileIsRecordedWithoutConnecting) {
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}), 0);
    // Deleting the local backup makes the step fail before connecting; the absence of USER in the
    // server log proves no login was tried.
    std::filesystem::remove(backupFile);

    const auto ctx = upload(ftpTask());

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_EQ(errorMessage(ctx->RunErrors[0]), "FTP Mirror step: Backup file to be mirrored to FTP server not found.");
    EXPECT_THAT(traceMessages(), ElementsAre("Can't find backup file to be mirrored to FTP server."));
    EXPECT_THAT(server->output(), ::testing::Not(HasSubstr("USER")));
}

// The server cuts the data connection part-way: the error is recorded and the slot's previous file on the
// server stays as it was; the partial data exists only under the temporary name.
TEST_F(FtpFixture, BrokenTransferNeverReplacesTheSlotFile) {
    // The server drops the data connection after 65536 bytes of an upload.
    ASSERT_NE(startServer({{User, Password, "elradfmw"}}, {"--break-uploads-after", "65536"}), 0);
    ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

    const auto ctx = upload(ftpTask());

    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_THAT(errorMessage(ctx->RunErrors[0]), StartsWith("FTP transfer: Error server respond: "));
    // The final name still holds OlderCopy byte for byte; whatever was received stays under the
    // temporary name.
    EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
    EXPECT_TRUE(traced("Connection to FTP server closed"));
}

// Without the right to rename (with or without the right to delete), the complete upload stays under its
// temporary name, the error says so, and the final name is never written: the server's older copy stays as it was.
TEST_F(FtpFixture, RefusedRenameKeepsTheCompleteUploadAndTheOldCopy) {
    // Per the comment above, the two permission strings both lack the rename right, one with and
    // one without delete.
    for (const char* permissions : {"elradmw", "elramw"}) {
        SCOPED_TRACE(permissions);
        // A .part left by the previous iteration is removed so the check below sees only this
        // iteration's upload.
        std::filesystem::remove(serverFile("backups/" + BackupName + ".part"));
        // The server is restarted each iteration so it takes the new permission string.
        ASSERT_NE(startServer({{User, Password, permissions}}), 0);
        ASSERT_TRUE(writeFile(serverFile("backups/" + BackupName), OlderCopy));

        const auto ctx = upload(ftpTask());

        ASSERT_EQ(ctx->RunErrors.size(), 1u);
        EXPECT_EQ(errorMessage(ctx->RunErrors[0]),
                  "FTP transfer: Error server respond: Not enough privileges. The complete upload is kept on the "
                  "server as " +
                      BackupName + ".part.");
        // The .part holds the full content, which shows the transfer finished and only the rename
        // was refused.
        EXPECT_TRUE(readFile(serverFile("backups/" + BackupName + ".part")) == backupContent);
        EXPECT_EQ(readFile(serverFile("backups/" + BackupName)), OlderCopy);
    }
}

} // namespace
