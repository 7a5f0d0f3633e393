/*
 * Runs whole backup tasks through the fixture's run helper, against the real gbak or small shell
 * scripts put in its place, and checks what each run leaves behind: the slot file, mirror copies,
 * the run log, the error log, the trace and the status file. Each test adjusts the fixture's
 * options and a task from fileTask, runs it once or once per case, then compares the recorded
 * errors with files on disk and log text. Some tests install a fixed or marker-driven clock
 * through setAppClock so dates, day selection and slot names are predictable. Tests that loop over
 * cases remove the slot and Trace.log between cases so one case's leftovers cannot satisfy the
 * next.
 */
#include "RunFixture.h"

#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/Trace.h"
#include "engine/gbak/BackupNaming.h"
#include "engine/run/RunBackup.h"
#include "engine/run/RunContext.h"
#include "engine/run/ZipStep.h"
#include "platform/FileFlush.h"
#include "platform/Process.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace {

// True when part occurs anywhere in text; an empty part always matches, since find returns 0 for
// it.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Run errors carry a prefix before the step's message, so they are matched by suffix. The size
// check comes first so compare never gets a start position before the line's beginning: a
// 5-character line against a 10-character message is skipped.
bool anyEndsWith(const std::vector<std::string>& lines, const std::string& message) {
    for (const auto& line : lines)
        if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0)
            return true;
    // Reached when no line ends with the message, including when lines is empty.
    return false;
}

// Expected when gbak exits without leaving a temporary backup file; the missing-database test
// checks it in both the run errors and the error log.
const std::string RenameMissing = "Rename step: Temporary backup file not found. Possible Interbase engine stopped, "
                                  "security problem or GBAK execution error.";

} // namespace

// A successful run with a mirror folder gives one slot and one byte-identical mirror copy, which
// restores to the seeded row count, and a run log that ends in the summary block.
TEST_F(RunFixture, BackupRestoresMirrorsAndCompletesRunLog) {
    // A fixed clock makes Started at and Ended at the same formatted time, so the summary can be
    // compared verbatim.
    FixedClock clock(fromLocal(2011, 3, 4, 22, 5));
    setAppClock(&clock);
    std::string mirror = dir.file("mirror");
    std::filesystem::create_directory(mirror);
    TGBAKTask task = fileTask();
    task.MirrorFldr = mirror;

    RunOutcome outcome = run(task);

    EXPECT_FALSE(outcome.refused);
    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    EXPECT_FALSE(fileExists(dir.file("Error_7.log")));
    // For task 7 and database sales the first slot is sales_7.001, and nothing else, such as a
    // temporary file, may stay in the backup folder.
    ASSERT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    ASSERT_EQ(filesIn(mirror), std::vector<std::string>{"sales_7.001"});
    EXPECT_EQ(readFile(mirror + "/sales_7.001"), readFile(slot()));
    ASSERT_TRUE(firebird::restoreBackup(slot(), dir.file("restored.fdb")).ok());
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), Rows);

    std::string at = FormatDateTime(clock.now());
    // The summary must be the exact tail of the run log, after gbak's own verbose output. Its
    // mirror line is the mirror folder plus the slot's file name.
    std::string summary = "\nBACKUP SUMMARY (TASK #7)\n\nStarted at " + at + "\nDatabase " + database +
                          "\nTarget file " + slot() + "\nMirror file " + mirror + "/sales_7.001\nEnded at " + at + "\n";
    std::string log = readFile(runLog);
    ASSERT_GT(log.size(), summary.size());
    EXPECT_EQ(log.substr(log.size() - summary.size()), summary);
    EXPECT_TRUE(contains(log, "gbak:")) << "gbak's own verbose log comes first";

    std::string traced = trace();
    // Both credentials are masked as six asterisks in the traced command line; the double space
    // after the run log and the trailing slash of the backup folder belong to the expected text.
    EXPECT_TRUE(contains(traced, "Trying to execute GBAK.EXE (/usr/bin/gbak -b -v -y " + runLog +
                                     "  -user ****** -pas ****** " + database + " " + backups + "/"));
    EXPECT_TRUE(contains(traced, "Backup file mirrored."));
    EXPECT_FALSE(contains(traced, firebird::Password));
}

// When gbak cannot start, the launch failure is the only error, the old slot survives, the run log
// removed in the clean step is not recreated, and AfterExecute still runs.
TEST_F(RunFixture, GbakThatCannotStartLeavesSlotAndStillRunsAfterExecute) {
    // A GBAK folder that does not exist makes the launch fail; the expected message carries Error
    // 2, the no-such-file code.
    opts.GBAKFldr = dir.file("no-such-folder");
    writeFile(slot(), "previous backup");
    writeFile(runLog, "previous log");
    TGBAKTask task = fileTask();
    task.AfterExecute = "touch " + dir.file("after-ran");

    RunOutcome outcome = run(task);

    ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
    EXPECT_TRUE(
        anyEndsWith(outcome.errors, "GBAK execution step: Error 2. Possible GBAK installation problem or path error."));
    // The error log must hold exactly the joined run errors, nothing more.
    EXPECT_EQ(errorLog(), joined(outcome.errors));
    EXPECT_TRUE(fileExists(dir.file("after-ran")));
    EXPECT_EQ(readFile(slot()), "previous backup");
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    EXPECT_FALSE(fileExists(runLog)) << "deleted before GBAK, not completed after a failed start";
}

// A missing database makes gbak exit without writing the temporary file; the rename step reports
// it and the previous slot keeps its bytes.
TEST_F(RunFixture, GbakWithoutBackupKeepsPreviousBackupOfSlot) {
    writeFile(slot(), "previous backup");
    TGBAKTask task = fileTask();
    task.Database = dir.file("missing.fdb");

    RunOutcome outcome = run(task);

    EXPECT_TRUE(anyEndsWith(outcome.errors, RenameMissing)) << joined(outcome.errors);
    EXPECT_TRUE(contains(errorLog(), RenameMissing));
    EXPECT_EQ(readFile(slot()), "previous backup");
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    EXPECT_TRUE(contains(trace(), "GBAK.EXE didn't write a backup file."));
}

TEST_F(RunFixture, RefusedRenameKeepsNewBackupUnderTemporaryName) {
    // A folder in the slot's place cannot be replaced by a file, not even by root.
    std::filesystem::create_directory(slot());
    writeFile(slot() + "/keep", "x");

    RunOutcome outcome = run(fileTask());

    EXPECT_TRUE(anyEndsWith(outcome.errors, "Rename step: Error renaming temporary backup with final name. Possible "
                                            "file corrupted or security problem."))
        << joined(outcome.errors);
    EXPECT_TRUE(fileExists(slot() + "/keep"));
    auto names = filesIn(backups);
    ASSERT_EQ(names.size(), 2u);
    // Exactly two names are present, the blocking slot folder and the temporary file; whichever is
    // not sales_7.001 is the temporary one.
    std::string temporary = backups + "/" + (names[0] == "sales_7.001" ? names[1] : names[0]);
    EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp");
    ASSERT_TRUE(firebird::restoreBackup(temporary, dir.file("restored.fdb")).ok());
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), Rows);
}

// A BeforeExecute program that cannot start adds one error and a trace line, but gbak still runs
// and fills the slot.
TEST_F(RunFixture, BeforeExecuteThatCannotStartIsRecordedAndBackupGoesOn) {
    TGBAKTask task = fileTask();
    task.BeforeExecute = dir.file("no-such-program") + " --flag";

    RunOutcome outcome = run(task);

    ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
    EXPECT_TRUE(anyEndsWith(outcome.errors, "BeforeExecute step: Error 2"));
    EXPECT_TRUE(contains(trace(), "Can't run BeforeExecute program."));
    EXPECT_TRUE(fileExists(slot()));
}

// Quoted paths containing spaces must reach the programs as single arguments. AfterExecute copies
// the run log, so a copy that holds the summary shows it ran after the summary was written.
TEST_F(RunFixture, UserProgramsRunBeforeGbakAndAfterSummaryWithQuotedArguments) {
    TGBAKTask task = fileTask();
    task.BeforeExecute = "touch \"" + dir.file("before ran") + "\"";
    task.AfterExecute = "/usr/bin/cp " + runLog + " \"" + dir.file("after copy.log") + "\"";

    RunOutcome outcome = run(task);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    EXPECT_TRUE(fileExists(dir.file("before ran")));
    EXPECT_TRUE(contains(readFile(dir.file("after copy.log")), "BACKUP SUMMARY (TASK #7)"));
    std::string traced = trace();
    // The BeforeExecute end marker must precede gbak's start line in the trace; a missing end
    // marker gives npos and fails the check.
    EXPECT_LT(traced.find("BeforeExecute program ended."), traced.find("Trying to execute GBAK.EXE"));
}

// A run log that cannot be removed in the clean step is reported in the errors and the trace, and
// the folder in its place is left intact.
TEST_F(RunFixture, RunLogThatCannotBeDeletedIsRecorded) {
    // A non-empty folder under the run log's name: unlink fails for root as well.
    std::filesystem::create_directory(runLog);
    writeFile(runLog + "/keep", "x");

    RunOutcome outcome = run(fileTask());

    EXPECT_TRUE(anyEndsWith(outcome.errors,
                            "Clean step: Error deleting old log file. Possible file corrupted or security problem."))
        << joined(outcome.errors);
    EXPECT_TRUE(contains(trace(), "Can't delete old log file."));
    EXPECT_TRUE(fileExists(runLog + "/keep"));
}

// A scheduled run, second argument true, on a day the task does not select stops before anything
// touches gbak: no file changes and only Trace.log is added.
TEST_F(RunFixture, ScheduledRunOnUnselectedDayTouchesNothing) {
    // A Saturday.
    FixedClock saturday(fromLocal(2011, 3, 5, 22, 0));
    setAppClock(&saturday);
    writeFile(slot(), "previous backup");
    writeFile(runLog, "previous log");
    auto before = filesIn(dir.path());

    RunOutcome outcome = run(fileTask(), true);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    EXPECT_TRUE(contains(trace(), "Day not selected."));
    EXPECT_FALSE(contains(trace(), "GBAK"));
    EXPECT_EQ(readFile(slot()), "previous backup");
    EXPECT_EQ(readFile(runLog), "previous log");
    // The expected listing is the earlier one plus Trace.log, sorted so it compares against
    // filesIn.
    before.push_back("Trace.log");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(filesIn(dir.path()), before) << "no lock file, no error log";
}

// Day selection holds back only scheduled file-target runs: a run started now and a scheduled
// device run both back up on Saturday.
TEST_F(RunFixture, DaysDoNotStopExecuteNowNorDeviceTargets) {
    FixedClock saturday(fromLocal(2011, 3, 5, 22, 0));
    setAppClock(&saturday);

    RunOutcome now = run(fileTask(), false);
    EXPECT_TRUE(now.errors.empty()) << joined(now.errors);
    EXPECT_TRUE(fileExists(slot()));

    // A device target is stored without days and backs up every day.
    TGBAKTask device = fileTask();
    device.File = false;
    device.Device = true;
    device.DeviceName = dir.file("device.fbk");
    device.Monday = device.Tuesday = device.Wednesday = device.Thursday = device.Friday = false;
    // With every weekday cleared the scheduled device run still backs up, and its summary carries
    // a Target device line instead of Target file.
    RunOutcome scheduled = run(device, true);
    EXPECT_TRUE(scheduled.errors.empty()) << joined(scheduled.errors);
    EXPECT_FALSE(contains(trace(), "Day not selected."));
    ASSERT_TRUE(firebird::restoreBackup(device.DeviceName, dir.file("restored.fdb")).ok());
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), Rows);
    EXPECT_TRUE(contains(readFile(runLog), "\nTarget device " + device.DeviceName + "\nEnded at "));
}

// A gbak that writes a partial file and then fails, by error exit or by being killed, must not
// replace the previous slot contents or leave the partial file behind.
TEST_F(RunFixture, FailedGbakOutputNeverReplacesPreviousBackup) {
    struct Case {
        std::string name;
        std::string ending;
        int exitCode;
    };
    // The killed case expects the shell convention of 128 plus the signal number, 137 for SIGKILL.
    const Case cases[] = {{"error exit", "exit 1", 1}, {"killed", "kill -KILL $$", 128 + 9}};
    std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    opts.GBAKFldr = bin;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A gbak that writes part of a backup and fails.
        writeFile(bin + "/gbak", "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\n" + c.ending + "\n");
        std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);
        // Reset for each case so the second case starts from the same previous backup.
        writeFile(slot(), "previous backup");

        RunOutcome outcome = run(fileTask());

        EXPECT_TRUE(anyEndsWith(outcome.errors, "GBAK execution step: GBAK.EXE failed with exit code " +
                                                    std::to_string(c.exitCode) +
                                                    ". The incomplete backup was removed and the previous backup "
                                                    "was kept."))
            << joined(outcome.errors);
        EXPECT_EQ(readFile(slot()), "previous backup");
        EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    }
}

// A device target has no previous backup to keep, so a failing gbak is reported with its exit code
// and a pointer to the run log, and the summary still names the device.
TEST_F(RunFixture, FailedGbakOnDeviceTargetIsRecorded) {
    TGBAKTask device = fileTask();
    device.File = false;
    device.Device = true;
    device.DeviceName = dir.file("device.fbk");
    device.Database = dir.file("missing.fdb");

    RunOutcome outcome = run(device);

    ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
    EXPECT_TRUE(anyEndsWith(outcome.errors, "GBAK execution step: GBAK.EXE failed with exit code 1. See the run log."));
    EXPECT_TRUE(contains(readFile(runLog), "\nTarget device " + device.DeviceName + "\n"));
}

// A mirror replaces an older copy; then a missing mirror folder and a slot name taken by a folder
// each give one mirror error carrying the system's message.
TEST_F(RunFixture, MirrorReplacesOldCopyAndFailuresLeaveNoPartialFile) {
    std::string mirror = dir.file("mirror");
    std::filesystem::create_directory(mirror);
    writeFile(mirror + "/sales_7.001", "old mirror copy");
    TGBAKTask task = fileTask();
    task.MirrorFldr = mirror;
    RunOutcome replaced = run(task);
    EXPECT_TRUE(replaced.errors.empty()) << joined(replaced.errors);
    EXPECT_EQ(readFile(mirror + "/sales_7.001"), readFile(slot()));

    struct Case {
        std::string name;
        std::string folder;
        std::string error;
    };
    std::string blocked = dir.file("blocked");
    // A non-empty folder under the slot's name, which the mirror copy cannot replace.
    std::filesystem::create_directories(blocked + "/sales_7.001");
    writeFile(blocked + "/sales_7.001/keep", "x");
    const Case cases[] = {
        {"missing folder", dir.file("no-such-folder"), "No such file or directory"},
        {"slot name taken by a folder", blocked, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        task.MirrorFldr = c.folder;
        RunOutcome outcome = run(task);
        ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
        EXPECT_TRUE(anyEndsWith(outcome.errors, "Mirror step: Error executing mirror. Error: " + c.error));
        EXPECT_TRUE(contains(trace(), "Can't mirror backup file. Error: " + c.error));
    }
    // Only the blocking folder may remain; a partial or temporary mirror copy would add a second
    // name.
    EXPECT_EQ(filesIn(blocked), std::vector<std::string>{"sales_7.001"}) << "no temporary copy left behind";
}

// User name and password must reach gbak in ISC_USER and ISC_PASSWORD and never on its command
// line or in the trace.
TEST_F(RunFixture, CredentialsReachGbakThroughItsEnvironmentOnly) {
    // A gbak that records what it was given: its arguments and its ISC_ variables.
    std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    std::string seen = dir.file("seen");
    // The fake gbak writes its argument line first and then its sorted ISC_ variables, so the
    // first line of seen is the command line and the rest is environment.
    writeFile(bin + "/gbak", "#!/bin/sh\necho \"$@\" > " + seen + "\nenv | grep '^ISC_' | sort >> " + seen + "\n");
    std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);
    opts.GBAKFldr = bin;
    TGBAKTask task = fileTask();
    task.UserName = "backup-user";
    task.Password = "s3cret-pass";

    run(task);

    std::string given = readFile(seen);
    EXPECT_TRUE(contains(given, "-b -v -y " + runLog + " " + database + " " + backups + "/")) << given;
    // Only the first line, the arguments, must lack the password; the environment lines after it
    // are expected to carry it.
    EXPECT_FALSE(contains(given.substr(0, given.find('\n')), "s3cret-pass")) << given;
    // sort places ISC_PASSWORD before ISC_USER; the expected text needs them adjacent, each
    // starting a line, with no other ISC_ variable sorting between them.
    EXPECT_TRUE(contains(given, "\nISC_PASSWORD=s3cret-pass\nISC_USER=backup-user\n")) << given;
    EXPECT_TRUE(contains(trace(), " -user ****** -pas ****** "));
    EXPECT_FALSE(contains(trace(), "s3cret-pass"));
}

// A backup holds the whole database: the real gbak writes it under a umask that keeps it to its owner, and the
// slot file, its mirror copy and the run log are owner-only whatever the program's own umask.
TEST_F(RunFixture, BackupAndMirrorCopyAreOwnerOnlyWhateverTheUmask) {
    // The wrapper records the umask gbak was started with, then replaces itself with the real
    // gbak.
    std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    std::string seen = dir.file("seen");
    writeFile(bin + "/gbak", "#!/bin/sh\numask > " + seen + "\nexec /usr/bin/gbak \"$@\"\n");
    std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);
    opts.GBAKFldr = bin;
    std::string mirror = dir.file("mirror");
    std::filesystem::create_directory(mirror);
    TGBAKTask task = fileTask();
    task.MirrorFldr = mirror;

    // Under umask 022 new files would be 0644; the run must still start gbak with 0077 and leave
    // slot and mirror at 0600. The earlier mask is restored right after the run.
    const mode_t previousMask = ::umask(022);
    RunOutcome outcome = run(task);
    ::umask(previousMask);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    EXPECT_EQ(readFile(seen), "0077\n");
    EXPECT_EQ(modeOf(slot()), 0600u);
    EXPECT_EQ(modeOf(mirror + "/sales_7.001"), 0600u);
    ASSERT_TRUE(firebird::restoreBackup(slot(), dir.file("restored.fdb")).ok());
}

// A plain set of any size finds its slot from one look at the folder; the run completes and leaves no
// temporary file.
TEST_F(RunFixture, HugePreservedCountFindsTheSlotAndLeavesNoTemporaryFile) {
    // With Preserved at INT_MAX the slot comes from the folder's contents: the existing .001 leads
    // to .002, and .001 keeps its bytes.
    writeFile(backups + "/sales_7.001", "previous backup");
    TGBAKTask task = fileTask();
    task.Preserved = 2147483647;
    task.AfterExecute = "touch " + dir.file("after-ran");

    RunOutcome outcome = run(task);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    EXPECT_EQ(filesIn(backups), (std::vector<std::string>{"sales_7.001", "sales_7.002"}));
    EXPECT_EQ(readFile(backups + "/sales_7.001"), "previous backup");
    EXPECT_TRUE(contains(readFile(runLog), "\nTarget file " + backups + "/sales_7.002\n"));
    EXPECT_TRUE(fileExists(dir.file("after-ran")));
}

// Folders are used as stored, so one that is not absolute would be resolved against the working directory ("/"
// for the service). A backup folder like that stops the run before GBAK; a mirror folder like that only drops
// the mirror step.
TEST_F(RunFixture, FoldersThatAreNotAbsoluteAreRefusedBeforeGbak) {
    struct Case {
        std::string local;
        std::string mirror;
        std::string error;
        bool backedUp;
    };
    // Empty and relative backup folders stop the run before gbak with no slot written; a relative
    // mirror folder lets the backup happen and only drops the mirror. The checks below make sure
    // nothing was written under the working directory or relative folders.
    const Case cases[] = {
        {"", "", "GBAK execution step: Backup folder \"\" is not an absolute path. GBAK.EXE not run.", false},
        {"backup", "", "GBAK execution step: Backup folder \"backup\" is not an absolute path. GBAK.EXE not run.",
         false},
        {backups, "mirror", "Mirror step: Mirror folder \"mirror\" is not an absolute path. Backup file not mirrored.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local + "|" + c.mirror);
        // Slot and Trace.log are cleared per case so fileExists and trace reflect only this run.
        std::filesystem::remove(slot());
        std::filesystem::remove(dir.file("Trace.log"));
        TGBAKTask task = fileTask();
        task.LocalFldr = c.local;
        task.MirrorFldr = c.mirror;

        RunOutcome outcome = run(task);

        ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
        EXPECT_TRUE(anyEndsWith(outcome.errors, c.error));
        EXPECT_TRUE(contains(errorLog(), c.error));
        EXPECT_EQ(contains(trace(), "Trying to execute GBAK.EXE"), c.backedUp);
        EXPECT_EQ(fileExists(slot()), c.backedUp);
        EXPECT_FALSE(fileExists("/sales_7.001"));
        EXPECT_FALSE(fileExists("backup/sales_7.001"));
        EXPECT_FALSE(fileExists("mirror/sales_7.001"));
    }
}

// A run log placed on the database, on the backup of the slot or on its archive would be deleted before GBAK runs:
// the run is refused and every one of those files keeps its bytes.
TEST_F(RunFixture, RunLogOnTheDatabaseOrTheBackupIsRefusedBeforeAnythingIsDeleted) {
    // Kept to prove the refused runs never change the database.
    const std::string databaseBytes = readFile(database);
    struct Case {
        std::string log;
        bool zipped;
    };
    // A zipping task's slot holds its archive between runs, but the new backup is still placed under the
    // unzipped name first: a run log there would be renamed over and zipped as a second copy of the backup.
    const Case cases[] = {{database, false}, {slot(), false}, {slot() + ".zip", true}, {slot(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log + (c.zipped ? " (zipped)" : ""));
        // A zipping task keeps its previous backup under the .zip name, any other task under the
        // slot name.
        const std::string previous = c.zipped ? slot() + ".zip" : slot();
        // The database case plants nothing; every other case plants a previous backup, and
        // writeFile must succeed.
        ASSERT_TRUE(c.log == database || writeFile(previous, "previous backup"));
        TGBAKTask task = fileTask();
        task.LogFileName = c.log;
        task.Zipped = c.zipped;
        task.ZipLogFile = c.zipped;

        RunOutcome outcome = run(task);

        ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
        EXPECT_TRUE(anyEndsWith(outcome.errors, "Log file step: The run log file \"" + c.log +
                                                    "\" is the database or the backup file of this run. GBAK.EXE "
                                                    "not run."));
        EXPECT_FALSE(contains(trace(), "Trying to execute GBAK.EXE"));
        EXPECT_EQ(readFile(database), databaseBytes);
        if (c.log != database) {
            EXPECT_EQ(readFile(previous), "previous backup");
        }
        // No temporary backup file either.
        EXPECT_EQ(filesIn(backups), c.log == database ? std::vector<std::string>{}
                                                      : std::vector<std::string>{previous.substr(backups.size() + 1)});
        // Remove this case's files so the next case starts from an empty backup folder and trace.
        std::filesystem::remove(previous);
        std::filesystem::remove(dir.file("Trace.log"));
    }
}

namespace {

// Late in the evening until a marker file appears, then early the next morning.
class MidnightClock : public Clock {
public:
    // The marker file decides the time, so whatever creates the marker moves the clock to the
    // morning; here BeforeExecute creates it.
    MidnightClock(TimePoint evening, TimePoint morning, std::string marker)
        : m_evening(evening), m_morning(morning), m_marker(std::move(marker)) {}
    // Checked on every call to now, so the switch takes effect mid-run.
    TimePoint now() const override { return std::filesystem::exists(m_marker) ? m_morning : m_evening; }

private:
    TimePoint m_evening, m_morning;
    std::string m_marker;
};

} // namespace

// A smart-set run that crosses midnight while it runs keeps the slot it chose when it started: the run log is
// checked against that slot and the backup lands in it. Here the clock moves to the next day once BeforeExecute
// has run, before GBAK starts, and the run log lies where the next day's slot would be.
TEST_F(RunFixture, RunThatCrossesMidnightPlacesTheBackupInTheSlotItCheckedTheRunLogAgainst) {
    // One minute apart across a date change, so a smart set can choose a different slot for each
    // time.
    const TimePoint evening = fromLocal(2026, 12, 15, 23, 59, 30); // a Tuesday
    const TimePoint morning = fromLocal(2026, 12, 16, 0, 0, 30);
    const std::string marker = dir.file("midnight");
    MidnightClock clock(evening, morning, marker);
    setAppClock(&clock);
    TGBAKTask task = fileTask();
    task.Smart = true;
    task.UnlimitedPlainSet = false;
    task.BeforeExecute = "touch " + marker;
    // Both slots are computed up front and must differ; the run log is put on the morning's slot,
    // so a run that chose its slot anew after midnight would place the backup on the run log's
    // file.
    const std::string planned = MakeBackupFileName(task, TaskNumber, opts, evening);
    const std::string nextDays = MakeBackupFileName(task, TaskNumber, opts, morning);
    ASSERT_NE(planned, nextDays);
    task.LogFileName = nextDays;

    RunOutcome outcome = run(task);

    EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
    // The backup is GBAK's, whole, in the evening's slot; the run log kept its own file, completed.
    ASSERT_TRUE(std::filesystem::exists(planned));
    // The planned slot must hold gbak's backup, not the run log's summary text.
    EXPECT_EQ(readFile(planned).find("BACKUP SUMMARY"), std::string::npos);
    const std::string log = readFile(nextDays);
    EXPECT_TRUE(contains(log, "BACKUP SUMMARY (TASK #7)")) << log;
    EXPECT_TRUE(contains(log, "Target file " + planned)) << log;
    const std::string restored = dir.file("restored.fdb");
    const Status restoredOk = firebird::restoreBackup(planned, restored);
    ASSERT_TRUE(restoredOk) << restoredOk.error();
    EXPECT_EQ(firebird::countRows(restored), Rows);
}

namespace {

// Set before RunBackup so the flush hook can reach the running child slot; read only by
// stopWhileFlushing.
ChildSlot* stoppedDuringZip = nullptr;

// Archive flush hook that first sends SIGTERM through the child slot and then flushes as usual, so
// the stop lands after gbak and the zip step but before AfterExecute.
int stopWhileFlushing(const std::string& path) {
    stoppedDuringZip->terminate(SIGTERM);
    return FlushFileAndFolder(path);
}

} // namespace

// A stop that arrives after GBAK (here: while the archive is flushed) still skips AfterExecute, and the run
// says so in its errors, so its exit code and error e-mail tell the truth.
TEST_F(RunFixture, StopDuringZipSkipsAfterExecuteAndIsRecorded) {
    TGBAKTask task = fileTask();
    task.Zipped = true;
    task.AfterExecute = "touch " + dir.file("after-ran");
    // The run is built directly with RunContext and RunBackup, rather than through run, so the
    // same child slot can be handed to the flush hook.
    RunContext context(false, TaskNumber, task, opts);
    ChildSlot children;
    stoppedDuringZip = &children;
    // The earlier hook is put back after the run so later tests flush normally.
    const ArchiveFlush previous = SetArchiveFlush(stopWhileFlushing);
    RunBackup(context, children);
    SetArchiveFlush(previous);

    EXPECT_FALSE(fileExists(dir.file("after-ran")));
    EXPECT_TRUE(fileExists(slot() + ".zip"));
    const std::string message = "AfterExecute step: AfterExecute program not run: the program is stopping.";
    ASSERT_EQ(context.RunErrors.size(), 1u) << joined(context.RunErrors);
    EXPECT_TRUE(anyEndsWith(context.RunErrors, message));
    EXPECT_TRUE(contains(errorLog(), message));
}

// The error e-mail's own failure reaches the error log too, after the lines it was sending.
TEST_F(RunFixture, FailedErrorMailIsAddedToTheErrorLog) {
    // The failing BeforeExecute gives the first error; the error e-mail that follows fails too and
    // must add the second, and the error log must hold both.
    TGBAKTask task = fileTask();
    task.BeforeExecute = dir.file("no-such-program");
    task.EMailError = true;
    task.Address = "dba@example.com";
    task.SMTP = "127.0.0.1";
    task.SMTPport = 1; // nothing listens there: the connection is refused at once

    RunOutcome outcome = run(task);

    ASSERT_EQ(outcome.errors.size(), 2u) << joined(outcome.errors);
    EXPECT_TRUE(contains(outcome.errors[1], "E-mail log step: SMTP error sending log file. ERROR: "));
    EXPECT_EQ(errorLog(), joined(outcome.errors));
}

TEST_F(RunFixture, VerifiedBackupIsRestoredBeforeItIsZippedAndAFailedRestoreIsRecorded) {
    // The second case's gbak backs up for real but fails every restore, as on a damaged backup.
    std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    // The script fails only calls whose first argument is -c, the restore; backups are passed on
    // to the real gbak.
    writeFile(bin + "/gbak", "#!/bin/sh\nif [ \"$1\" = -c ]; then echo 'gbak: ERROR: bad backup' >&2; exit 1; fi\n"
                             "exec /usr/bin/gbak \"$@\"\n");
    std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);

    // First with the real gbak, whose test restore succeeds, then with the script, whose restore
    // fails. Either way the archive is delivered and the status file records the verify result.
    for (bool restores : {true, false}) {
        SCOPED_TRACE(restores ? "restore succeeds" : "restore fails");
        opts.GBAKFldr = restores ? "/usr/bin" : bin;
        TGBAKTask task = fileTask();
        task.VerifyRestore = true;
        task.Zipped = true;
        RunOutcome outcome = run(task);

        // Task 7's entry in the status file in the program folder, read after each run.
        auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->verified, restores ? VerifyResult::OK : VerifyResult::Failed);
        EXPECT_TRUE(fileExists(slot() + ".zip")) << "the backup is delivered either way";
        if (restores) {
            EXPECT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
            EXPECT_EQ(status->result, RunResult::OK);
            EXPECT_NE(readFile(runLog).find("Verified by a test restore in "), std::string::npos);
        } else {
            ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
            EXPECT_NE(outcome.errors[0].find("Verify step: Test restore failed with exit code 1: gbak: ERROR: bad "
                                             "backup. The backup was kept but may not restore."),
                      std::string::npos)
                << outcome.errors[0];
            EXPECT_EQ(status->result, RunResult::Errors);
            EXPECT_NE(readFile(runLog).find("Test restore failed after "), std::string::npos);
        }
        // Nothing of the scratch database stays beside the backup.
        for (const std::string& name : filesIn(backups))
            EXPECT_EQ(name.find(".quorvel-verify-"), std::string::npos) << name;
    }
}
