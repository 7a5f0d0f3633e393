#include "ServiceFixture.h"
#include "WaitUntil.h"
#include "core/ProfileStore.h"

#include "core/RunStatusFile.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using namespace std::chrono;

namespace {

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts)
        all += "[" + text + "]\n";
    return all;
}

// The service as systemd starts it: NOTIFY_SOCKET names the test's socket.
class ServiceProcessTest : public ::testing::Test {
protected:
    void start(ServiceFolder& folder) {
        notify = std::make_unique<DatagramSocket>(folder.file("notify.sock"));
        service = std::make_unique<ChildProgram>(std::vector<std::string>{folder.program()},
                                                 folder.environment({"NOTIFY_SOCKET=" + folder.file("notify.sock")}),
                                                 folder.file("service.out"));
        ASSERT_TRUE(notify->waitForLine("READY=1", seconds(20))) << joined(notify->seen);
        // The start is reported pending once, with the time it may take, then the service is ready.
        EXPECT_EQ(notify->seen,
                  (std::vector<std::string>{"STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000", "READY=1\nSTATUS=Running"}))
            << joined(notify->seen);
    }

    // Waits until the folder holds a finished backup (a name not ending in .tmp).
    static bool waitForBackup(const std::string& folder, steady_clock::time_point deadline) {
        while (steady_clock::now() < deadline) {
            for (const std::string& name : filesIn(folder))
                if (!name.ends_with(".tmp"))
                    return true;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return false;
    }

    void stopAndExpectExit(seconds bound) {
        service->signal(SIGTERM);
        EXPECT_TRUE(notify->waitForLine("STOPPING=1", seconds(5))) << joined(notify->seen);
        EXPECT_EQ(service->waitExit(bound), 0);
    }

    std::unique_ptr<DatagramSocket> notify;
    std::unique_ptr<ChildProgram> service;
};

// The first pass comes at once; the next one right after the minute boundary, and only one in that minute. The
// product on the system clock: it waits for a real minute boundary.
TEST_F(ServiceProcessTest, BacksUpInTheFirstPassAndAtTheNextMinuteThenStops) {
    ServiceFolder folder;
    const LocalMinute now = CurrentMinuteWithMargin(5);
    const LocalMinute next = MinutesFromNow(1);
    // Task 3, due with task 1, backs up a database that does not exist.
    TGBAKTask failing = folder.task(3, now.hour, now.minute);
    failing.Database = folder.file("no-such.fdb");
    folder.writeConfiguration(
        {{1, folder.task(1, now.hour, now.minute)}, {2, folder.task(2, next.hour, next.minute)}, {3, failing}},
        "/usr/bin");
    const auto started = steady_clock::now();
    start(folder);

    ASSERT_TRUE(waitForBackup(folder.backupFolder(1), started + seconds(30))) << joined(folder.traceMessages());
    EXPECT_TRUE(filesIn(folder.backupFolder(2)).empty()) << "task 2 started before its minute";
    const std::vector<std::string> first = filesIn(folder.backupFolder(1));
    ASSERT_EQ(first.size(), 1u);
    const std::string restored = folder.file("restored.fdb");
    ASSERT_TRUE(firebird::restoreBackup(folder.backupFolder(1) + "/" + first[0], restored));
    EXPECT_EQ(firebird::countRows(restored), 5);

    ASSERT_TRUE(waitForBackup(folder.backupFolder(2), started + seconds(70))) << joined(folder.traceMessages());
    std::this_thread::sleep_for(seconds(2));
    EXPECT_EQ(filesIn(folder.backupFolder(2)).size(), 1u);
    EXPECT_FALSE(fileExists(folder.file("Error_1.log"))) << readFile(folder.file("Error_1.log"));
    EXPECT_FALSE(fileExists(folder.file("Error_2.log"))) << readFile(folder.file("Error_2.log"));

    stopAndExpectExit(seconds(5));
    const std::vector<std::string> traces = folder.traceMessages();
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Trying to execute task #1."), 1) << joined(traces);
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Trying to execute task #2."), 1) << joined(traces);
    // Each run recorded its outcome for monitoring.
    const auto records = RunStatusFile(folder.file("QUORVEL.STATUS")).readAll();
    for (int task : {1, 2}) {
        ASSERT_EQ(records.count(task), 1u) << task;
        EXPECT_EQ(records.at(task).result, RunResult::OK) << task;
    }
    ASSERT_EQ(records.count(3), 1u);
    EXPECT_EQ(records.at(3).result, RunResult::Errors);
    const std::string errorLog = readFile(folder.file("Error_3.log"));
    EXPECT_FALSE(records.at(3).firstError.empty());
    EXPECT_EQ(errorLog.substr(0, errorLog.find('\n')), records.at(3).firstError) << errorLog;
}

// The test build on a clock a few seconds before a minute boundary: the pass of the next minute comes when that
// clock reaches it, with the minute it shows, and once.
TEST_F(ServiceProcessTest, TestBuildPassesTheNextMinuteOfItsOwnClock) {
    ServiceFolder folder(true);
    TGBAKTask task = folder.task(1, 0, 0); // the database is made before the clock starts
    const ServiceClock clock(56, 45);
    folder.useClock(clock);
    const LocalMinute next = clock.minute(1);
    task.Time = next.hour;
    task.Minute = next.minute;
    folder.writeConfiguration({{1, task}}, "/usr/bin");
    // When the clock's next minute begins, on the steady clock.
    const auto boundary = steady_clock::now() + (ceil<minutes>(clock.now()) - clock.now());
    start(folder);
    std::this_thread::sleep_until(boundary - milliseconds(300));
    EXPECT_TRUE(filesIn(folder.backupFolder(1)).empty()) << "task 1 started before its minute";
    ASSERT_TRUE(waitForBackup(folder.backupFolder(1), boundary + seconds(30))) << joined(folder.traceMessages());
    std::this_thread::sleep_for(seconds(1));
    stopAndExpectExit(seconds(5));
    const std::vector<std::string> traces = folder.traceMessages();
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "Trying to execute task #1."), 1) << joined(traces);
    EXPECT_FALSE(fileExists(folder.file("Error_1.log"))) << readFile(folder.file("Error_1.log"));
}

// gbak whose output is slowed down (tests/integration/service/slow-gbak): the backup is still being written when
// the stop comes. The test build of the service gives runs 2 seconds of grace; its clock stands at the start of a
// minute, which has 55 seconds left for the task due in it.
class StopDuringBackupTest : public ServiceProcessTest {
protected:
    // Makes the slot's previous backup with the real gbak, then starts the service with the slowed gbak, a
    // chunk of 64 bytes every delay seconds, and waits until the temporary backup has its first bytes.
    void startSlowBackup(const std::string& delay) {
        prepareSlowBackup(delay);
        if (HasFatalFailure())
            return;
        start(folder);
        waitUntilWriting();
    }

    // The same with the command "quorsvc <args>" instead of the service.
    void startSlowCommand(const std::string& delay, const std::vector<std::string>& args) {
        prepareSlowBackup(delay);
        if (HasFatalFailure())
            return;
        std::vector<std::string> argv{folder.program()};
        argv.insert(argv.end(), args.begin(), args.end());
        command = std::make_unique<ChildProgram>(argv, folder.environment(), folder.file("command.out"));
        waitUntilWriting();
    }

    // The task is due in the current minute of the folder's clock.
    void prepareSlowBackup(const std::string& delay) {
        const ServiceClock clock(5);
        folder.useClock(clock);
        const LocalMinute now = clock.minute();
        const TGBAKTask task = folder.task(1, now.hour, now.minute);
        folder.writeConfiguration({{1, task}}, "/usr/bin");
        const ProgramOutput previous = folder.run({"/run", "1"});
        ASSERT_EQ(previous.exitCode, 0) << previous.err;
        slot = filesIn(folder.backupFolder(1));
        ASSERT_EQ(slot.size(), 1u);
        previousBytes = readFile(slotPath());
        previousInode = inode(slotPath());

        const std::string slowFolder = folder.file("slow");
        std::filesystem::create_directories(slowFolder);
        std::filesystem::copy_file(TestDataFile("slow-gbak"), slowFolder + "/gbak");
        ASSERT_TRUE(writeFile(slowFolder + "/delay", delay));
        folder.writeConfiguration({{1, task}}, slowFolder);
    }

    void waitUntilWriting() {
        bool writing = false;
        for (auto deadline = steady_clock::now() + seconds(20); !writing && steady_clock::now() < deadline;) {
            for (const std::string& name : filesIn(folder.backupFolder(1)))
                writing = writing || (name.ends_with(".tmp") &&
                                      std::filesystem::file_size(folder.backupFolder(1) + "/" + name) > 0);
            std::this_thread::sleep_for(milliseconds(20));
        }
        ASSERT_TRUE(writing) << joined(folder.traceMessages());
        slowGbak = std::stoi(readFile(folder.file("slow/gbak.pid")));
    }

    // A command stopped during the backup: it ends in time with exit code 1, gbak is ended, its temporary file
    // removed, the slot keeps its previous backup, and the run is recorded as stopped.
    void expectStoppedCommand() {
        EXPECT_EQ(command->waitExit(seconds(20)), 1);
        const auto status = RunStatusFile(folder.file("QUORVEL.STATUS")).read(1);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->result, RunResult::Stopped);
        EXPECT_EQ(filesIn(folder.backupFolder(1)), slot);
        EXPECT_EQ(readFile(slotPath()), previousBytes);
        EXPECT_EQ(inode(slotPath()), previousInode);
        EXPECT_NE(::kill(slowGbak, 0), 0) << "gbak still runs";
        EXPECT_TRUE(fileExists(folder.file("Error_1.log")));
    }

    std::string slotPath() const { return folder.backupFolder(1) + "/" + slot[0]; }
    static ino_t inode(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    ServiceFolder folder{true};
    std::vector<std::string> slot;
    std::string previousBytes;
    ino_t previousInode = 0;
    pid_t slowGbak = -1;
    std::unique_ptr<ChildProgram> command;
};

TEST_F(StopDuringBackupTest, BackupLongerThanTheGraceIsEndedAndThePreviousBackupKept) {
    startSlowBackup("1"); // about 16 s for this database's backup
    if (HasFatalFailure())
        return;
    const auto stopAt = steady_clock::now();
    stopAndExpectExit(seconds(20));
    EXPECT_LT(steady_clock::now() - stopAt, seconds(12)) << "grace 2 s, ending 5 s at most, cleanup";
    EXPECT_EQ(filesIn(folder.backupFolder(1)), slot);
    EXPECT_EQ(readFile(slotPath()), previousBytes);
    EXPECT_EQ(inode(slotPath()), previousInode);
    EXPECT_NE(::kill(slowGbak, 0), 0) << "gbak still runs";
    const auto status = RunStatusFile(folder.file("QUORVEL.STATUS")).read(1);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->result, RunResult::Stopped);
}

TEST_F(StopDuringBackupTest, BackupWithinTheGraceIsCompleted) {
    startSlowBackup("0.05"); // under a second
    if (HasFatalFailure())
        return;
    stopAndExpectExit(seconds(20));
    EXPECT_EQ(filesIn(folder.backupFolder(1)), slot);
    // The new backup was renamed over the slot (two backups of one second may hold the same bytes).
    EXPECT_NE(inode(slotPath()), previousInode) << "the slot still holds the previous backup";
    const std::string restored = folder.file("restored.fdb");
    ASSERT_TRUE(firebird::restoreBackup(slotPath(), restored));
    EXPECT_EQ(firebird::countRows(restored), 5);
    EXPECT_FALSE(fileExists(folder.file("Error_1.log"))) << readFile(folder.file("Error_1.log"));
}

// The service has no terminal: a hang-up signal neither stops it nor the backup in progress.
TEST_F(StopDuringBackupTest, HangUpLeavesTheServiceAndItsBackupRunning) {
    startSlowBackup("0.2"); // about 3 s
    if (HasFatalFailure())
        return;
    service->signal(SIGHUP);
    EXPECT_EQ(service->waitExit(seconds(1)), std::nullopt) << "the service ended on SIGHUP";
    bool replaced = false;
    for (auto deadline = steady_clock::now() + seconds(30); !replaced && steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(milliseconds(100));
        replaced = filesIn(folder.backupFolder(1)) == slot && inode(slotPath()) != previousInode;
    }
    EXPECT_TRUE(replaced) << joined(filesIn(folder.backupFolder(1))) << joined(folder.traceMessages());
    stopAndExpectExit(seconds(20));
    const std::string restored = folder.file("restored.fdb");
    ASSERT_TRUE(firebird::restoreBackup(slotPath(), restored));
    EXPECT_EQ(firebird::countRows(restored), 5);
    EXPECT_FALSE(fileExists(folder.file("Error_1.log"))) << readFile(folder.file("Error_1.log"));
}

// A terminal's hang-up asks a command run from it to stop, like an interrupt.
TEST_F(StopDuringBackupTest, HangUpStopsThePassCommand) {
    startSlowCommand("1", {"/pass"});
    if (HasFatalFailure())
        return;
    command->signal(SIGHUP);
    expectStoppedCommand();
}

TEST_F(StopDuringBackupTest, HangUpStopsTheRunCommand) {
    startSlowCommand("1", {"/run", "1"});
    if (HasFatalFailure())
        return;
    command->signal(SIGHUP);
    expectStoppedCommand();
}

// The service's pass finds the task running in /run: its start is refused and recorded as such; the run itself goes
// on and records its own end.
TEST_F(StopDuringBackupTest, ServiceRecordsARefusedStartOfATaskRunningElsewhere) {
    startSlowCommand("1", {"/run", "1"});
    if (HasFatalFailure())
        return;
    start(folder);
    const RunStatusFile status(folder.file("QUORVEL.STATUS"));
    std::optional<RunStatusRecord> record;
    for (auto deadline = steady_clock::now() + seconds(20); steady_clock::now() < deadline;) {
        record = status.read(1);
        if (record && record->result == RunResult::Refused)
            break;
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(record) << joined(folder.traceMessages());
    EXPECT_EQ(record->result, RunResult::Refused) << joined(folder.traceMessages());
    EXPECT_NE(record->firstError.find("Second start refused."), std::string::npos) << record->firstError;
    stopAndExpectExit(seconds(5));
    command->signal(SIGHUP);
    expectStoppedCommand();
}

// With a metrics file in the options, the service writes the status there in Prometheus' text format from its
// first pass on and rewrites it after each run: the backup's result shows up, Prometheus' parser reads the file,
// and no temporary file stays beside it. The unit's UMask=0077 does not keep node_exporter, a user of its own, out.
TEST_F(ServiceProcessTest, MetricsFileFollowsTheRuns) {
    ServiceFolder folder;
    const LocalMinute now = CurrentMinuteWithMargin(5);
    folder.writeConfiguration({{1, folder.task(1, now.hour, now.minute)}}, "/usr/bin");
    const std::string metrics = folder.file("metrics/quorvel.prom");
    std::filesystem::create_directory(folder.file("metrics"));
    ProfileStore store;
    ASSERT_TRUE(store.load(folder.file("QUORMAN.CFG")));
    ASSERT_TRUE(store.section("Options").writeString("MetricsFile", metrics));
    ASSERT_TRUE(store.save(folder.file("QUORMAN.CFG")));
    const auto started = steady_clock::now();
    const mode_t umaskBefore = ::umask(077);
    start(folder);
    ::umask(umaskBefore);

    ASSERT_TRUE(waitForBackup(folder.backupFolder(1), started + seconds(30))) << joined(folder.traceMessages());
    const std::string ok = "quorvel_task_last_result{task=\"1\",result=\"OK\"} 1\n";
    std::ignore =
        WaitUntil([&] { return readFile(metrics).find(ok) != std::string::npos; },
                  duration_cast<milliseconds>(started + seconds(40) - steady_clock::now()), milliseconds(100));
    const std::string text = readFile(metrics);
    EXPECT_NE(text.find(ok), std::string::npos) << text;
    EXPECT_NE(text.find("quorvel_status 0\n"), std::string::npos) << text;
    std::string parsed;
    EXPECT_EQ(firebird::runProgram({"/usr/bin/python3", "-c",
                                    "import sys\n"
                                    "from prometheus_client.parser import text_string_to_metric_families\n"
                                    "print(len(list(text_string_to_metric_families(open(sys.argv[1]).read()))))\n",
                                    metrics},
                                   {}, &parsed),
              0)
        << parsed;
    EXPECT_EQ(parsed, "10\n"); // the state and nine families per task
    EXPECT_EQ(filesIn(folder.file("metrics")), std::vector<std::string>{"quorvel.prom"});
    struct stat st {};
    ASSERT_EQ(::stat(metrics.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    stopAndExpectExit(seconds(5));
}

// The idle service carries no libcurl (with the TLS, Kerberos and LDAP libraries it brings): it is loaded only
// by a run that uploads or mails.
TEST_F(ServiceProcessTest, IdleServiceHasNotLoadedLibcurl) {
    ServiceFolder folder;
    const LocalMinute later = MinutesFromNow(120);
    folder.writeConfiguration({{1, folder.task(1, later.hour, later.minute)}}, "/usr/bin");
    start(folder);
    const std::string maps = readFile("/proc/" + std::to_string(service->pid()) + "/maps");
    EXPECT_NE(maps.find("libzip"), std::string::npos) << "the maps were not read";
    EXPECT_EQ(maps.find("libcurl"), std::string::npos);
    stopAndExpectExit(seconds(5));
}

TEST_F(ServiceProcessTest, WithoutNotifySocketEndsAtOnceAndLogsTheRefusal) {
    ServiceFolder product;
    product.writeConfiguration({{1, product.task(1, MinutesFromNow(0).hour, MinutesFromNow(0).minute)}}, "/usr/bin");
    const auto started = steady_clock::now();
    const ProgramOutput output = product.run({});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_LT(steady_clock::now() - started, seconds(5));
    EXPECT_EQ(output.out, "");
    EXPECT_TRUE(filesIn(product.backupFolder(1)).empty());

    // The test build sends its system log records to log.sock in its folder. The record's month is English
    // whatever the dates of the program's texts follow (de_DE.UTF-8: see scripts/setup).
    ServiceFolder testBuild(true);
    DatagramSocket log(testBuild.file("log.sock"));
    EXPECT_EQ(testBuild.run({}, {"LC_ALL=", "LC_TIME=de_DE.UTF-8"}).exitCode, 0);
    const std::optional<std::string> record = log.receive(seconds(5));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->starts_with("<27>")) << *record; // daemon facility, error priority
    const std::regex stamp(
        R"(<27>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d\d:\d\d:\d\d Quorsvc\[.*)");
    EXPECT_TRUE(std::regex_match(*record, stamp)) << *record;
    EXPECT_NE(record->find(" Quorsvc["), std::string::npos) << *record;
    EXPECT_TRUE(record->ends_with("]: Quorsvc error: 0: StartServiceCtrlDispatcher Error!")) << *record;
}

} // namespace
