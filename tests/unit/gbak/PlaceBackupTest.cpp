/*
 * Tests PlaceBackup, which moves a finished temporary backup onto its final name and records a run
 * error through the journal when it cannot. Each test gets a fresh mkdtemp folder holding a
 * temporary name and a final slot name. The Journal stub collects error texts, so ExpectRecorded
 * can check that exactly one message was written.
 */
#include "engine/gbak/BackupNaming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

// These are the expected journal texts, matched in full.
const char* const kMissing = "Rename step: Temporary backup file not found. Possible Interbase engine stopped, "
                             "security problem or GBAK execution error.";
const char* const kRenameFailed =
    "Rename step: Error renaming temporary backup with final name. Possible file corrupted or security problem.";

class PlaceBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-place-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        temp = m_folder + "/12345678.tmp";
        final = m_folder + "/Sales_7.002";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    static std::string Read(const std::string& path) {
        std::ostringstream out;
        out << std::ifstream(path).rdbuf();
        return out.str();
    }
    // Requires exactly one error equal to message; the ASSERT ends the test before an empty list
    // is indexed.
    void ExpectRecorded(const char* message) {
        ASSERT_EQ(run.RunErrors.size(), 1u);
        EXPECT_EQ(run.RunErrors[0], message);
    }

    struct Journal : RunJournal {
        void Trace(const std::string&) const override {}
        void AddRunError(const std::string& message) override { RunErrors.push_back(message); }
        std::vector<std::string> RunErrors;
    } run;
    std::string m_folder, temp, final;
};

TEST_F(PlaceBackupTest, NewBackupReplacesTheOldOne) {
    Write(final, "old backup");
    Write(temp, "new backup");
    struct stat info;
    ASSERT_EQ(::stat(temp.c_str(), &info), 0);
    // The inode is kept to show the move is a rename, because a copy would give the final name a
    // new inode.
    const ino_t tempInode = info.st_ino;

    EXPECT_EQ(PlaceBackup(run, temp, final), PlaceResult::Placed);
    EXPECT_EQ(Read(final), "new backup");
    ASSERT_EQ(::stat(final.c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, tempInode); // renamed, not copied
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(run.RunErrors.empty());
}

TEST_F(PlaceBackupTest, FirstBackupOfASlot) {
    Write(temp, "new backup");
    EXPECT_EQ(PlaceBackup(run, temp, final), PlaceResult::Placed);
    EXPECT_EQ(Read(final), "new backup");
    EXPECT_TRUE(run.RunErrors.empty());
}

TEST_F(PlaceBackupTest, MissingTemporaryFileKeepsTheOldBackup) {
    Write(final, "old backup");
    // With no temporary file the result is NoTemporaryFile, and the old backup is left as it was.
    EXPECT_EQ(PlaceBackup(run, temp, final), PlaceResult::NoTemporaryFile);
    EXPECT_EQ(Read(final), "old backup");
    ExpectRecorded(kMissing);
}

TEST_F(PlaceBackupTest, RefusedRenameKeepsBothFiles) {
    // A folder holding the final name cannot be replaced by a file, whoever runs the test.
    std::filesystem::create_directory(final);
    Write(final + "/inside", "kept");
    Write(temp, "new backup");
    // Renaming a file onto a non-empty folder fails, so both the temporary file and the folder's
    // content stay.
    EXPECT_EQ(PlaceBackup(run, temp, final), PlaceResult::RenameFailed);
    EXPECT_EQ(Read(temp), "new backup");
    EXPECT_EQ(Read(final + "/inside"), "kept");
    ExpectRecorded(kRenameFailed);
}

TEST_F(PlaceBackupTest, RenameIntoAMissingFolderIsRecorded) {
    Write(temp, "new backup");
    // A final path inside a folder that does not exist fails the rename the same way and keeps the
    // temporary file.
    EXPECT_EQ(PlaceBackup(run, temp, m_folder + "/gone/Sales_7.002"), PlaceResult::RenameFailed);
    EXPECT_EQ(Read(temp), "new backup");
    ExpectRecorded(kRenameFailed);
}

} // namespace
