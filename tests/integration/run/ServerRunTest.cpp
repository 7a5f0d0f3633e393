#include "RunFixture.h"

#include "core/RunStatusFile.h"

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace {

// Gives what the test's folder holds to the user firebird, so the server reads the database and writes backups
// there, and starts the server. The folder itself stays root's and only readable to others: it is the program
// folder, from which a run as root takes its orders; the run log, which the server's gbak writes, goes to a folder
// "logs" of the server's own.
Status startServer(const TempDir& dir, firebird::FirebirdServer& server) {
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directory(dir.file("logs"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (Status granted = firebird::grantToFirebird(entry.path().string()); !granted)
            return granted;
    return server.start();
}

} // namespace

// Credentials reach gbak through its environment only; the server checks them, so a wrong password must fail
// and the right one must work over TCP and through the service manager.
TEST_F(RunFixture, CredentialsFromEnvironmentWorkOverTcpAndServiceManager) {
    firebird::FirebirdServer server;
    if (Status started = startServer(dir, server); !started)
        GTEST_SKIP() << "The Firebird server cannot start here: " << started.error();
    runLog = dir.file("logs/run.log");

    struct Case {
        std::string name;
        bool serviceManager;
        std::string database;
        std::string password;
        bool backs;
    };
    const Case cases[] = {
        {"service manager", true, database, firebird::Password, true},
        {"TCP", false, "localhost:" + database, firebird::Password, true},
        {"service manager, wrong password", true, database, "wrong", false},
        {"TCP, wrong password", false, "localhost:" + database, "wrong", false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(slot().c_str());
        TGBAKTask task = fileTask();
        task.UseServiceManager = c.serviceManager;
        task.Database = c.database;
        task.Password = c.password;

        RunOutcome outcome = run(task);

        EXPECT_EQ(outcome.errors.empty(), c.backs) << joined(outcome.errors) << server.output();
        ASSERT_EQ(fileExists(slot()), c.backs);
        if (c.backs) {
            std::string restored = dir.file("restored" + std::to_string(++i) + ".fdb");
            ASSERT_TRUE(firebird::restoreBackup(slot(), restored).ok());
            EXPECT_EQ(firebird::countRows(restored), Rows);
            EXPECT_NE(readFile(runLog).find("BACKUP SUMMARY (TASK #7)"), std::string::npos);
        }
    }
    EXPECT_NE(trace().find("-user ****** -pas ****** -service localhost:service_mgr " + database), std::string::npos);
    EXPECT_EQ(trace().find(firebird::Password), std::string::npos);
}

// The backup the server wrote through the service manager lies in the backup folder of this machine: the test
// restore reads it there with the local engine (no -service), into a private scratch folder that goes again.
TEST_F(RunFixture, ServiceManagerBackupIsVerifiedByALocalRestore) {
    firebird::FirebirdServer server;
    if (Status started = startServer(dir, server); !started)
        GTEST_SKIP() << "The Firebird server cannot start here: " << started.error();
    runLog = dir.file("logs/run.log");
    // gbak that notes its arguments, one line per call, and the mode of the folder the restore writes into.
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    const std::string calls = dir.file("gbak-calls");
    ASSERT_TRUE(writeFile(bin + "/gbak", "#!/bin/sh\necho \"$*\" >> " + calls +
                                             "\nif [ \"$1\" = -c ]; then stat -c %a \"$(dirname \"$3\")\" >> " + calls +
                                             "; fi\nexec /usr/bin/gbak \"$@\"\n"));
    std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);
    opts.GBAKFldr = bin;
    TGBAKTask task = fileTask();
    task.UseServiceManager = true;
    task.VerifyRestore = true;

    RunOutcome outcome = run(task);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors) << server.output();
    std::istringstream lines(readFile(calls));
    std::string backupCall, restoreCall, scratchMode;
    std::getline(lines, backupCall);
    std::getline(lines, restoreCall);
    std::getline(lines, scratchMode);
    EXPECT_NE(backupCall.find("-service localhost:service_mgr " + database), std::string::npos) << backupCall;
    const std::string restoreStart = "-c " + slot() + " " + backups + "/.quorvel-verify-";
    EXPECT_EQ(restoreCall.rfind(restoreStart, 0), 0u) << restoreCall;
    EXPECT_EQ(restoreCall.find("-service"), std::string::npos) << restoreCall;
    EXPECT_EQ(scratchMode, "700");
    const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->verified, VerifyResult::OK);
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
}
