#include "RunFixture.h"

#include <sys/stat.h>

// Credentials reach gbak through its environment only; the server checks them, so a wrong password must fail
// and the right one must work over TCP and through the service manager.
TEST_F(RunFixture, CredentialsFromEnvironmentWorkOverTcpAndServiceManager) {
    ::chmod(dir.path().c_str(), 0755);
    Status granted = firebird::grantToFirebird(dir.path());
    if (!granted)
        GTEST_SKIP() << "The Firebird server cannot start here: " << granted.error();
    firebird::FirebirdServer server;
    Status started = server.start();
    if (!started)
        GTEST_SKIP() << "The Firebird server cannot start here: " << started.error();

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
