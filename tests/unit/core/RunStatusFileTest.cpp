#include "core/RunStatusFile.h"
#include "platform/FileLock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

class Berlin : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> m_old;
};

RunStatusRecord sample(RunResult result) {
    RunStatusRecord record;
    record.started = fromLocal(2026, 12, 13, 22, 0, 5);
    record.ended = record.started + seconds(83); // the file keeps whole seconds
    record.result = result;
    record.duration = milliseconds(83'250);
    record.target = "/var/backups/Sales_7.DL5.zip";
    record.targetSize = 123456789012ULL;
    if (result != RunResult::OK)
        record.firstError = "13.12.2026 22:01:28 -> Zip step: Zip not wrote.";
    return record;
}

} // namespace

TEST_F(Berlin, IsoTimesCarryTheLocalOffsetAndReadBackToTheSameInstant) {
    TimePoint winter = fromLocal(2026, 12, 13, 22, 0, 5);
    TimePoint summer = fromLocal(2026, 7, 1, 3, 4, 59);
    EXPECT_EQ(FormatIsoLocal(winter), "2026-12-13T22:00:05+01:00");
    EXPECT_EQ(FormatIsoLocal(summer), "2026-07-01T03:04:59+02:00");
    EXPECT_EQ(ParseIsoTime(FormatIsoLocal(winter)), winter);
    EXPECT_EQ(ParseIsoTime(FormatIsoLocal(summer)), summer);
    // The same instant written in another zone.
    EXPECT_EQ(ParseIsoTime("2026-12-13T21:00:05Z"), winter);
    EXPECT_EQ(ParseIsoTime("2026-12-13T16:30:05-04:30"), winter);
    for (const char* bad :
         {"", "2026-12-13 22:00:05+01:00", "2026-13-13T22:00:05+01:00", "2026-02-30T22:00:05Z", "2026-12-13T24:00:05Z",
          "2026-12-13T22:00:05", "2026-12-13T22:00:05+0100", "2026-12-13T22:00:05+01:00x", "abcd-12-13T22:00:05Z"})
        EXPECT_FALSE(ParseIsoTime(bad)) << bad;
}

TEST_F(Berlin, RecordsReadBackPerTaskAndANewRecordReplacesTheOld) {
    TempDir dir;
    RunStatusFile file(dir.file("QUORVEL.STATUS"));
    RunStatusRecord verified = sample(RunResult::OK);
    verified.verified = VerifyResult::Failed;
    verified.verifyDuration = milliseconds(250'004);
    ASSERT_TRUE(file.record(7, verified));
    ASSERT_TRUE(file.record(10, sample(RunResult::Refused)));

    auto records = file.readAll();
    ASSERT_EQ(records.size(), 2u);
    const RunStatusRecord& seven = records.at(7);
    EXPECT_EQ(seven.started, verified.started);
    EXPECT_EQ(seven.ended, verified.ended);
    EXPECT_EQ(seven.result, RunResult::OK);
    EXPECT_EQ(seven.target, verified.target);
    EXPECT_EQ(seven.targetSize, verified.targetSize);
    EXPECT_EQ(seven.duration, milliseconds(83'250));
    EXPECT_EQ(seven.verified, VerifyResult::Failed);
    EXPECT_EQ(seven.verifyDuration, milliseconds(250'004));
    EXPECT_EQ(records.at(10).result, RunResult::Refused);
    EXPECT_EQ(records.at(10).firstError, "13.12.2026 22:01:28 -> Zip step: Zip not wrote.");

    // The next run of task 7 neither verified nor produced a file: nothing of the old record stays.
    RunStatusRecord stopped = sample(RunResult::Stopped);
    stopped.targetSize.reset();
    ASSERT_TRUE(file.record(7, stopped));
    auto again = file.read(7);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->result, RunResult::Stopped);
    EXPECT_FALSE(again->verified);
    EXPECT_FALSE(again->targetSize);
    EXPECT_EQ(file.read(10)->result, RunResult::Refused);

    ASSERT_TRUE(file.forget(10));
    EXPECT_FALSE(file.read(10));

    struct stat st {};
    ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each way a test restore can end is written under its own word and read back as itself; a restore that a stop
// ended is not read as a failed one.
TEST_F(Berlin, EveryTestRestoreResultReadsBackAsItself) {
    TempDir dir;
    RunStatusFile file(dir.file("QUORVEL.STATUS"));
    struct Case {
        VerifyResult result;
        const char* text;
    };
    for (const Case c : {Case{VerifyResult::OK, "Verify=OK"}, Case{VerifyResult::Failed, "Verify=Failed"},
                         Case{VerifyResult::Stopped, "Verify=Stopped"}}) {
        SCOPED_TRACE(c.text);
        RunStatusRecord record = sample(RunResult::Stopped);
        record.verified = c.result;
        record.verifyDuration = milliseconds(4'200);
        ASSERT_TRUE(file.record(3, record));
        EXPECT_NE(readFile(file.path()).find(c.text), std::string::npos) << readFile(file.path());
        const auto read = file.read(3);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->verified, c.result);
        EXPECT_EQ(read->verifyDuration, milliseconds(4'200));
    }
}

// A restore is kept under its own keys beside the task's last run: it is no run of the task, a later run keeps it,
// and a later restore replaces it.
TEST_F(Berlin, ARestoreIsKeptApartFromTheTasksLastRun) {
    TempDir dir;
    RunStatusFile file(dir.file("QUORVEL.STATUS"));
    const RestoreStatusRecord restored{fromLocal(2026, 12, 14, 9, 30, 0), "OK", "/data/sales_restored.fdb"};
    ASSERT_TRUE(file.recordRestore(7, restored));
    EXPECT_TRUE(file.readAll().empty());
    EXPECT_EQ(file.readRestores().at(7), restored);

    ASSERT_TRUE(file.record(7, sample(RunResult::OK)));
    EXPECT_EQ(file.read(7)->result, RunResult::OK);
    EXPECT_EQ(file.readRestores().at(7), restored);

    const RestoreStatusRecord failed{fromLocal(2026, 12, 14, 10, 0, 0), "Failed", "/data/sales.fdb"};
    ASSERT_TRUE(file.recordRestore(7, failed));
    EXPECT_EQ(file.readRestores().at(7), failed);
    EXPECT_EQ(file.read(7), sample(RunResult::OK));
    EXPECT_EQ(file.readRestores().size(), 1u);
}

// When a task's due times start to count: kept across its runs, dropped with the last run of an earlier task of
// its number when the task is new.
TEST_F(Berlin, TheMomentATaskCountsFromOutlivesItsRuns) {
    TempDir dir;
    RunStatusFile file(dir.file("QUORVEL.STATUS"));
    const TimePoint created = fromLocal(2026, 12, 13, 21, 30, 0);
    ASSERT_TRUE(file.countFrom(7, created, true));
    EXPECT_TRUE(file.readAll().empty()); // no run yet
    EXPECT_EQ(file.readSince(), (std::map<int, TimePoint>{{7, created}}));
    ASSERT_TRUE(file.record(7, sample(RunResult::OK)));
    EXPECT_EQ(file.read(7)->result, RunResult::OK);
    EXPECT_EQ(file.readSince().at(7), created);

    // Enabled again later: the run stays, the moment moves.
    const TimePoint enabled = fromLocal(2026, 12, 14, 8, 0, 0);
    ASSERT_TRUE(file.countFrom(7, enabled, false));
    EXPECT_EQ(file.read(7)->result, RunResult::OK);
    EXPECT_EQ(file.readSince().at(7), enabled);

    // A new task 7 after a deleted one: the old run goes.
    ASSERT_TRUE(file.countFrom(7, enabled + hours(1), true));
    EXPECT_FALSE(file.read(7));
    EXPECT_EQ(file.readSince().at(7), enabled + hours(1));
}

// The end of the last run that ended OK outlives runs with other results; a later OK run moves it.
TEST_F(Berlin, TheLastSuccessOutlivesFailedRuns) {
    TempDir dir;
    RunStatusFile file(dir.file("QUORVEL.STATUS"));
    EXPECT_TRUE(file.readLastSuccess().empty());
    ASSERT_TRUE(file.record(7, sample(RunResult::Errors)));
    EXPECT_TRUE(file.readLastSuccess().empty());
    const RunStatusRecord good = sample(RunResult::OK);
    ASSERT_TRUE(file.record(7, good));
    EXPECT_EQ(file.readLastSuccess(), (std::map<int, TimePoint>{{7, good.ended}}));
    for (const RunResult other : {RunResult::Errors, RunResult::Stopped, RunResult::Refused}) {
        RunStatusRecord later = sample(other);
        later.started += hours(24);
        later.ended += hours(24);
        ASSERT_TRUE(file.record(7, later));
        EXPECT_EQ(file.read(7)->result, other);
        EXPECT_EQ(file.readLastSuccess(), (std::map<int, TimePoint>{{7, good.ended}}));
    }
    RunStatusRecord next = good;
    next.started += hours(48);
    next.ended += hours(48);
    ASSERT_TRUE(file.record(7, next));
    EXPECT_EQ(file.readLastSuccess(), (std::map<int, TimePoint>{{7, next.ended}}));
    EXPECT_EQ(*file.read(7), next);
}

TEST_F(Berlin, AnErrorLineWithLineBreaksStaysOneValue) {
    TempDir dir;
    RunStatusFile file(dir.file("QUORVEL.STATUS"));
    RunStatusRecord record = sample(RunResult::Errors);
    record.firstError = "Zip step: first\nSecond=1\r\n[Task3]";
    ASSERT_TRUE(file.record(2, record));
    auto records = file.readAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at(2).firstError, "Zip step: first Second=1  [Task3]");
}

TEST_F(Berlin, ADamagedFileIsReadAsFarAsItGoesAndRebuiltByTheNextRecord) {
    TempDir dir;
    std::string path = dir.file("QUORVEL.STATUS");
    ASSERT_TRUE(writeFile(path, std::string("\x01\x02garbage\n[Task3]\nStarted=yesterday\nResult=OK\n"
                                            "[Task-4]\nStarted=2026-12-13T22:00:05+01:00\n"
                                            "[Task5]\nStarted=2026-12-13T22:00:05+01:00\n"
                                            "Ended=2026-12-13T22:00:06+01:00\nResult=Errors\n")));
    RunStatusFile file(path);
    auto records = file.readAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at(5).result, RunResult::Errors);

    ASSERT_TRUE(file.record(3, sample(RunResult::OK)));
    EXPECT_EQ(file.read(3)->result, RunResult::OK);
    EXPECT_EQ(file.read(5)->result, RunResult::Errors);

    // A missing file reads as no records.
    EXPECT_TRUE(RunStatusFile(dir.file("missing")).readAll().empty());
}

TEST_F(Berlin, WritersInSeveralProcessesNeverLoseEachOthersRecords) {
    TempDir dir;
    std::string path = dir.file("QUORVEL.STATUS");
    constexpr int Writers = 4, Rounds = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < Writers; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RunStatusFile file(path);
            bool ok = true;
            for (int r = 0; r < Rounds; ++r)
                ok = file.record(w * Rounds + r, sample(RunResult::OK)).ok() && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(RunStatusFile(path).readAll().size(), static_cast<size_t>(Writers * Rounds));
}

// Something else in the status file's place is never waited on nor read without bound: reading it fails with the
// reason, and the next record replaces it by a regular file (a symbolic link itself, never its target).
TEST_F(Berlin, AStatusFileThatIsNoRegularFileIsRefusedAndReplacedByTheNextRecord) {
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"fifo", "it is not a regular file"},      {"device link", "it is a symbolic link"},
        {"file link", "it is a symbolic link"},    {"too large", "it is larger than 67108864 bytes"},
        {"directory", "it is not a regular file"},
    };
    // A reader that waits on the FIFO would never return: the alarm ends the test instead.
    ::alarm(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("QUORVEL.STATUS");
        const std::string linked = dir.file("elsewhere");
        const std::string name = c.name;
        ASSERT_TRUE(
            writeFile(linked, "[Task9]\nResult=OK\nSince=2026-12-01T10:00:00Z\nLastSuccess=2026-12-01T10:00:00Z\n"));
        if (name == "fifo")
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        else if (name == "device link")
            ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        else if (name == "file link")
            ASSERT_EQ(::symlink(linked.c_str(), path.c_str()), 0);
        else if (name == "too large")
            ASSERT_EQ(::truncate((writeFile(path, "[Task3]\n"), path).c_str(), RunStatusFile::MaxSize + 1), 0);
        else
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);

        RunStatusFile file(path);
        std::map<int, RunStatusRecord> records;
        const Status read = file.readAll(records);
        EXPECT_FALSE(read);
        EXPECT_EQ(read.error(), "Unable to read " + path + ": " + c.reason);
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(file.readSince().empty());
        EXPECT_TRUE(file.readLastSuccess().empty());
        if (name == "directory")
            continue; // nothing may be renamed over a folder
        ASSERT_TRUE(file.record(3, sample(RunResult::Errors)));
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(file.read(3)->result, RunResult::Errors);
        EXPECT_EQ(readFile(linked),
                  "[Task9]\nResult=OK\nSince=2026-12-01T10:00:00Z\nLastSuccess=2026-12-01T10:00:00Z\n");
    }
    ::alarm(0);
}

// A writer that hangs while it holds the status file's lock holds the others' records up to the bound only.
TEST_F(Berlin, TheWaitForTheStatusLockIsBounded) {
    TempDir dir;
    const std::string path = dir.file("QUORVEL.STATUS");
    ::alarm(60);
    {
        const FileLock held(path + ".lock", FileLock::Wait::No);
        ASSERT_TRUE(held.locked());
        const Status recorded = RunStatusFile(path, milliseconds(200)).record(3, sample(RunResult::OK));
        EXPECT_FALSE(recorded);
        EXPECT_EQ(recorded.error(), "Unable to lock " + path + ".lock: still held by another program after 0.200 s");
        EXPECT_FALSE(fileExists(path));
    }
    EXPECT_TRUE(RunStatusFile(path, milliseconds(200)).record(3, sample(RunResult::OK)));
    ::alarm(0);
}
