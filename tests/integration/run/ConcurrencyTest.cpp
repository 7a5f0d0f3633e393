#include "RunFixture.h"
#include "WaitUntil.h"

#include "core/RunStatusFile.h"
#include "engine/run/RunContext.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string Refused = "Execution step: Task #7 is already running. Second start refused.";

// How long and how often the tests look for what another thread or program does.
constexpr std::chrono::seconds Bound(20);
constexpr std::chrono::milliseconds Step(10);

bool lockedByOther(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

// The system clock, which starts a second run and waits for its end the first time the run on the creating thread
// asks for the time while the task's lock is free after having held it: right as the first run lets go of the
// task, before it ends.
class SecondStartClock : public Clock {
public:
    SecondStartClock(std::string lockFile, std::function<void()> secondRun)
        : m_lockFile(std::move(lockFile)), m_secondRun(std::move(secondRun)) {}

    TimePoint now() const override {
        if (std::this_thread::get_id() == m_firstRun && !m_started) {
            if (lockedByOther(m_lockFile)) {
                m_held = true;
            } else if (m_held) {
                m_started = true;
                std::thread(m_secondRun).join();
            }
        }
        return std::chrono::system_clock::now();
    }
    bool started() const { return m_started; }

private:
    std::string m_lockFile;
    std::function<void()> m_secondRun;
    std::thread::id m_firstRun = std::this_thread::get_id();
    mutable bool m_held = false;
    mutable bool m_started = false;
};

// The outcome of the one run a runner starts.
struct OneRun {
    RunOutcome outcome;
    Runner runner{[this](int, const RunOutcome& o) { outcome = o; }};
};

} // namespace

TEST_F(RunFixture, SecondStartOfRunningTaskIsRefusedAndRecorded) {
    TGBAKTask slow = fileTask();
    slow.BeforeExecute = "sleep 1";
    OneRun first;
    first.runner.start(false, TaskNumber, slow, opts);
    ASSERT_TRUE(WaitUntil([&] { return trace().find("Trying to run BeforeExecute program") != std::string::npos; },
                          Bound, Step));

    RunOutcome second = run(fileTask());
    auto refusedStatus = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
    ASSERT_TRUE(first.runner.waitFor(std::chrono::seconds(30)));

    EXPECT_TRUE(second.refused);
    ASSERT_EQ(second.errors.size(), 1u);
    EXPECT_TRUE(second.errors[0].ends_with(Refused));
    EXPECT_EQ(errorLog(), second.errors[0] + "\n");
    EXPECT_TRUE(first.outcome.errors.empty()) << joined(first.outcome.errors);
    ASSERT_TRUE(refusedStatus);
    EXPECT_EQ(refusedStatus->result, RunResult::Refused);
    EXPECT_EQ(refusedStatus->firstError, second.errors[0]);
    EXPECT_EQ(RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber)->result, RunResult::OK);
    EXPECT_TRUE(fileExists(slot()));
    EXPECT_FALSE(run(fileTask()).refused) << "the lock goes with the run";
}

// A run records its outcome before it lets go of the task: a run that starts as soon as the lock is free records
// after it, and the status file keeps the later run's outcome.
TEST_F(RunFixture, RunStartedAsTheLockGoesRecordsAfterTheEarlierRun) {
    TGBAKTask failing = fileTask();
    failing.Database = dir.file("no-such.fdb"); // the later run: quick, and recorded with its errors
    RunOutcome second;
    auto secondRun = [&] {
        RunContext context(false, TaskNumber, failing, opts);
        ChildSlot children;
        second = ExecuteRun(context, children);
    };
    SecondStartClock clock(dir.file("Task_7.lock"), secondRun);
    setAppClock(&clock);
    RunContext context(false, TaskNumber, fileTask(), opts);
    ChildSlot children;
    const RunOutcome first = ExecuteRun(context, children);
    if (!clock.started()) // the lock went with the run: the second run starts right after it
        secondRun();
    setAppClock(nullptr);

    EXPECT_TRUE(first.errors.empty()) << joined(first.errors);
    EXPECT_FALSE(second.refused);
    ASSERT_FALSE(second.errors.empty());
    const auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->result, RunResult::Errors);
    EXPECT_EQ(status->firstError, second.errors.front());
}

// Links planted where the run creates its lock file and its error log do not redirect its writes. A lock that
// cannot be taken guards nothing: the run is refused with the reason.
TEST_F(RunFixture, PlantedLinksForLockFileAndErrorLogAreNotFollowed) {
    const std::string victim = dir.file("victim");
    const std::string absent = dir.file("absent");
    ASSERT_TRUE(writeFile(victim, "untouched\n"));
    ASSERT_EQ(::symlink(absent.c_str(), dir.file("Task_7.lock").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), dir.file("Error_7.log").c_str()), 0);

    RunOutcome outcome = run(fileTask());

    EXPECT_TRUE(outcome.refused);
    ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
    EXPECT_TRUE(outcome.errors[0].ends_with("Execution step: Can't lock task #7 (" + dir.file("Task_7.lock") +
                                            ": Too many levels of symbolic links), so it may be running in "
                                            "another program. Run refused."))
        << outcome.errors[0];
    EXPECT_FALSE(fileExists(slot()));
    EXPECT_FALSE(fileExists(absent));
    EXPECT_EQ(readFile(victim), "untouched\n");
    EXPECT_NE(trace().find("Can't lock task #7: " + dir.file("Task_7.lock") + ": Too many levels of symbolic links"),
              std::string::npos)
        << trace();
    EXPECT_NE(trace().find("Can't write errors log. Error: Too many levels of symbolic links"), std::string::npos)
        << trace();
}

TEST_F(RunFixture, TaskRunningInAnotherProgramIsRefusedUntilThatProgramDies) {
    std::string lockFile = dir.file("Task_7.lock");
    ChildSlot holder;
    std::thread other([&] {
        LaunchRequest launch;
        launch.program = "flock";
        launch.arguments = {"flock", "-o", lockFile, "sleep", "60"}; // only flock itself holds the lock
        std::ignore = RunAndWaitProcess(launch, &holder);
    });
    ASSERT_TRUE(WaitUntil([&] { return lockedByOther(lockFile); }, Bound, Step));

    RunOutcome refused = run(fileTask());
    holder.terminate(SIGKILL); // the other program crashes: the kernel drops its lock
    other.join();
    RunOutcome after = run(fileTask());

    EXPECT_TRUE(refused.refused);
    EXPECT_TRUE(refused.errors.at(0).ends_with(Refused));
    EXPECT_FALSE(after.refused);
    EXPECT_TRUE(after.errors.empty()) << joined(after.errors);
    EXPECT_TRUE(fileExists(slot()));
}

TEST_F(RunFixture, StopEndsGbakRemovesTemporaryFileAndKeepsPreviousBackup) {
    // A gbak that writes part of a backup and then hangs.
    std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    writeFile(bin + "/gbak", "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\nexec sleep 60\n");
    std::filesystem::permissions(bin + "/gbak", std::filesystem::perms::owner_all);
    opts.GBAKFldr = bin;
    writeFile(slot(), "previous backup");
    TGBAKTask task = fileTask();
    task.AfterExecute = "touch " + dir.file("after-ran");

    OneRun handle;
    handle.runner.start(false, TaskNumber, task, opts);
    ASSERT_TRUE(WaitUntil([&] { return filesIn(backups).size() == 2; }, Bound, Step));
    EXPECT_EQ(handle.runner.active(), 1u);
    handle.runner.stopAll();
    ASSERT_TRUE(handle.runner.waitFor(std::chrono::seconds(10)));

    EXPECT_TRUE(handle.outcome.stopped);
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    EXPECT_EQ(readFile(slot()), "previous backup");
    EXPECT_FALSE(fileExists(dir.file("after-ran")));
    EXPECT_TRUE(handle.outcome.errors.at(0).ends_with("GBAK execution step: GBAK.EXE was ended because the "
                                                      "program is stopping. The incomplete backup was removed "
                                                      "and the previous backup was kept."));
    EXPECT_EQ(handle.runner.active(), 0u);
    auto status = RunStatusFile(dir.file("QUORVEL.STATUS")).read(TaskNumber);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->result, RunResult::Stopped);
}

TEST_F(RunFixture, StopDuringBeforeExecuteStartsNoGbak) {
    writeFile(slot(), "previous backup");
    TGBAKTask task = fileTask();
    task.BeforeExecute = "sleep 60";

    OneRun handle;
    handle.runner.start(false, TaskNumber, task, opts);
    ASSERT_TRUE(WaitUntil(
        [&] { return trace().find("Waiting for BeforeExecute program ending.") != std::string::npos; }, Bound, Step));
    handle.runner.stopAll();
    ASSERT_TRUE(handle.runner.waitFor(std::chrono::seconds(10)));

    EXPECT_TRUE(handle.outcome.errors.at(0).ends_with(
        "GBAK execution step: GBAK.EXE not run because the program is stopping."));
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"sales_7.001"});
    EXPECT_EQ(readFile(slot()), "previous backup");
}

TEST_F(RunFixture, TwoRunnersInOneProcessAreIndependent) {
    // Task 7 hangs in its BeforeExecute program; task 8 backs up the same database into its own slot.
    TGBAKTask hanging = fileTask();
    hanging.BeforeExecute = "sleep 60";
    TGBAKTask other = fileTask();

    OneRun stopped;
    OneRun finishing;
    stopped.runner.start(false, TaskNumber, hanging, opts);
    ASSERT_TRUE(WaitUntil(
        [&] { return trace().find("Waiting for BeforeExecute program ending.") != std::string::npos; }, Bound, Step));
    finishing.runner.start(false, 8, other, opts);
    stopped.runner.stopAll();
    ASSERT_TRUE(stopped.runner.waitFor(std::chrono::seconds(10)));
    ASSERT_TRUE(finishing.runner.waitFor(std::chrono::seconds(60)));

    EXPECT_TRUE(stopped.outcome.stopped);
    EXPECT_FALSE(finishing.outcome.stopped);
    EXPECT_TRUE(finishing.outcome.errors.empty()) << joined(finishing.outcome.errors);
    EXPECT_TRUE(fileExists(backups + "/sales_8.001"));
    EXPECT_FALSE(fileExists(slot()));
    auto records = RunStatusFile(dir.file("QUORVEL.STATUS")).readAll();
    ASSERT_EQ(records.count(7), 1u);
    ASSERT_EQ(records.count(8), 1u);
    EXPECT_EQ(records.at(7).result, RunResult::Stopped);
    EXPECT_EQ(records.at(8).result, RunResult::OK);
    EXPECT_EQ(records.at(8).target, backups + "/sales_8.001");
    EXPECT_GT(records.at(8).targetSize.value_or(0), 0u);
}
