/*
 * Checks VerifyBackupByRestore against a real gbak and a real Firebird database. SetUp creates a
 * database and backs it up into a temporary folder. Each test then builds a request from
 * request(), sometimes changes the program or the backup path, and inspects the returned outcome.
 * leftovers() shows that nothing the restore made is left beside the backup, whether the restore
 * succeeded, failed or could not start.
 */
#include "engine/gbak/VerifyRestore.h"
#include "Firebird.h"
#include "TempDir.h"
#include "TestMount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

// The process environment, a null-terminated array of NAME=value strings, copied whole into each
// request so gbak runs with the test's environment.
extern char** environ;

namespace {

class VerifyRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = dir.file("verify-source.fdb");
        backup = dir.file("verify-source.fbk");
        // A failed creation or backup stops the test here, so no test runs without both files.
        Status made = firebird::createDatabase(database, 500);
        ASSERT_TRUE(made) << made.error();
        Status backedUp = firebird::backupDatabase(database, backup);
        ASSERT_TRUE(backedUp) << backedUp.error();
    }

    VerifyRequest request() const {
        VerifyRequest r;
        r.gbakProgram = "/usr/bin/gbak";
        r.backupFile = backup;
        r.credentials = {firebird::User, firebird::Password};
        // The loop stops at the null pointer that ends environ.
        for (char** e = environ; *e; ++e)
            r.baseEnvironment.emplace_back(*e);
        return r;
    }

    // What lies in the backup folder besides the database and the backup.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            // Only the file name is compared, so an entry of the same name in a subfolder would
            // not count.
            std::string name = entry.path().filename();
            if (name != "verify-source.fdb" && name != "verify-source.fbk")
                names.push_back(name);
        }
        return names;
    }

    TempDir dir;
    std::string database;
    std::string backup;
};

} // namespace

TEST_F(VerifyRestoreTest, AGoodBackupRestoresAndTheScratchDatabaseIsRemoved) {
    VerifyOutcome outcome = VerifyBackupByRestore(request(), nullptr);
    EXPECT_TRUE(outcome.ok) << outcome.detail;
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitStatus, 0);
    // A zero duration would mean the time was never measured, since a real restore takes
    // measurable time.
    EXPECT_GT(outcome.duration.count(), 0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(VerifyRestoreTest, ATruncatedBackupFailsWithGbaksWordsAndDoesNotHang) {
    // Cuts the backup to half its length, so a 40000-byte backup keeps 20000 bytes and gbak meets
    // an early end of file.
    ASSERT_EQ(::truncate(backup.c_str(), std::filesystem::file_size(backup) / 2), 0);
    VerifyOutcome outcome = VerifyBackupByRestore(request(), nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.started);
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_NE(outcome.detail.find("incomplete"), std::string::npos) << outcome.detail;
    EXPECT_FALSE(outcome.outOfSpace);
    EXPECT_TRUE(leftovers().empty());
}

// The backup lies on a file system with room for it but not for the restored database: the restore fails with
// the scratch folder out of space (GBAK's own words are lost with its output file in that folder), and the
// scratch folder goes all the same.
TEST_F(VerifyRestoreTest, AFullScratchFolderIsReportedAsOutOfSpace) {
    const std::string full = dir.file("full");
    std::filesystem::create_directory(full);
    TestMount mount;
    // The mount holds the copied backup plus 128 << 10 = 131072 bytes, too little for the restored
    // database.
    const Status mounted = mount.mountTmpfs(full, std::filesystem::file_size(backup) + (128 << 10));
    if (!mounted)
        GTEST_SKIP() << mounted.error();
    std::filesystem::copy_file(backup, full + "/verify-source.fbk");
    VerifyRequest r = request();
    r.backupFile = full + "/verify-source.fbk";

    VerifyOutcome outcome = VerifyBackupByRestore(r, nullptr);

    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.started);
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_TRUE(outcome.outOfSpace) << outcome.detail;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(full))
        names.push_back(entry.path().filename());
    // Only the copied backup is left in the mount, so the scratch folder made beside it was
    // removed.
    EXPECT_EQ(names, std::vector<std::string>{"verify-source.fbk"});
}

TEST_F(VerifyRestoreTest, AMissingGbakIsReportedWithTheSystemsReason) {
    VerifyRequest r = request();
    r.gbakProgram = dir.file("no-such-gbak");
    VerifyOutcome outcome = VerifyBackupByRestore(r, nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.started);
    // The detail carries the operating system's text for the failed start, which is the ENOENT
    // message here.
    EXPECT_NE(outcome.detail.find("No such file or directory"), std::string::npos) << outcome.detail;
    EXPECT_TRUE(leftovers().empty());
}
