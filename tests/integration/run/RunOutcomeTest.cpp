#include "RunFixture.h"
#include "TestMount.h"
#include "TraceLog.h"
#include "core/RunStatusFile.h"
#include "engine/zip/ZipArchive.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The error lines without their time stamps.
std::vector<std::string> messages(const std::vector<std::string>& errors) {
    std::vector<std::string> result;
    for (const std::string& line : errors)
        result.push_back(MessageOf(line));
    return result;
}

// A GBAK that ends with exit code 0 after creating the backup file without writing a byte is an error of the
// run: the empty file never reaches the slot, and the slot's previous backup, or archive when the task zips,
// stays byte for byte.
TEST_F(RunFixture, EmptyBackupIsAnErrorAndThePreviousBackupStays) {
    const std::string bin = dir.file("bin");
    fs::create_directory(bin);
    ASSERT_TRUE(writeFile(bin + "/gbak", "#!/bin/sh\nfor last; do :; done\n: > \"$last\"\nexit 0\n"));
    fs::permissions(bin + "/gbak", fs::perms::owner_all);
    opts.GBAKFldr = bin;
    ASSERT_TRUE(writeFile(dir.file("previous"), "previous backup"));
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        for (const std::string& name : filesIn(backups))
            fs::remove(backups + "/" + name);
        const std::string previous = zipped ? slot() + ".zip" : slot();
        if (zipped)
            ASSERT_TRUE(AddToZip(previous, {{dir.file("previous"), "sales_7.001"}}, "").ok());
        else
            fs::copy_file(dir.file("previous"), previous);
        const std::string before = readFile(previous);
        TGBAKTask task = fileTask();
        task.LogFile = false;
        task.LogFileName.clear();
        task.Zipped = zipped;

        RunOutcome outcome = run(task);

        EXPECT_EQ(
            messages(outcome.errors),
            std::vector<std::string>{"GBAK execution step: GBAK.EXE ended without error but wrote an empty backup "
                                     "file. The empty file was removed and the previous backup was kept."});
        EXPECT_TRUE(readFile(previous) == before) << "the previous backup changed";
        EXPECT_EQ(filesIn(backups), std::vector<std::string>{fs::path(previous).filename()});
        const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->result, RunResult::Errors);
    }
}

// The backup fits in its folder, the restored database does not: the run says the scratch folder ran out of
// space (GBAK's words went to a file in that full folder), keeps the backup and records the restore as failed.
TEST_F(RunFixture, FullScratchFolderIsReportedAsOutOfSpace) {
    Status measured = firebird::backupDatabase(database, dir.file("measure.fbk"));
    ASSERT_TRUE(measured) << measured.error();
    TestMount mount;
    const Status mounted = mount.mountTmpfs(backups, fs::file_size(dir.file("measure.fbk")) + (128 << 10));
    if (!mounted)
        GTEST_SKIP() << mounted.error();
    TGBAKTask task = fileTask();
    task.VerifyRestore = true;

    RunOutcome outcome = run(task);

    EXPECT_EQ(messages(outcome.errors),
              std::vector<std::string>{"Verify step: Test restore failed: the scratch folder beside the backup ran out "
                                       "of space (" +
                                       backups + "). The backup was kept unverified."});
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    EXPECT_TRUE(firebird::restoreBackup(slot(), dir.file("restored.fdb")));
    const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->verified, VerifyResult::Failed);
}

} // namespace
