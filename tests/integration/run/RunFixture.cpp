/*
 * Gives each test its own program folder in a temporary directory, with a database of Rows rows
 * and a backup folder. TearDown prints the trace, error log and run log when the test failed, then
 * resets the clock and program folder. run starts a Runner and hands back the outcome its callback
 * reported.
 */
#include "RunFixture.h"

#include "TestTasks.h"
#include "core/ProgramFolder.h"

#include <filesystem>
#include <sys/stat.h>

void RunFixture::SetUp() {
    // The program folder is process-wide, so TearDown clears it again.
    setProgramFolder(dir.path());
    database = dir.file("sales.fdb");
    backups = dir.file("backup");
    runLog = dir.file("run.log");
    std::filesystem::create_directory(backups);
    opts.GBAKFldr = "/usr/bin";
    opts.Trace = true;
    Status created = firebird::createDatabase(database, Rows);
    ASSERT_TRUE(created.ok()) << created.error();
}

void RunFixture::TearDown() {
    if (HasFailure())
        std::cerr << "--- Trace.log\n"
                  << trace() << "--- Error_7.log\n"
                  << errorLog() << "--- run log\n"
                  << readFile(runLog) << "---\n";
    // Drops any clock a test installed, so later tests use the default one.
    setAppClock(nullptr);
    setProgramFolder("");
}

TGBAKTask RunFixture::fileTask() const {
    TGBAKTask task = BackupTask(database, backups);
    task.Saturday = task.Sunday = false;
    task.LogFile = true;
    task.LogFileName = runLog;
    return task;
}

RunOutcome RunFixture::run(const TGBAKTask& task, bool scheduled) {
    RunOutcome outcome;
    Runner runner([&](int, const RunOutcome& o) { outcome = o; });
    runner.start(scheduled, TaskNumber, task, opts);
    // The wait's result is discarded: if the run has not ended within five minutes, the default
    // RunOutcome is returned.
    std::ignore = runner.waitFor(std::chrono::minutes(5));
    return outcome;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
