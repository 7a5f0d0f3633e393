#pragma once

#include "ExecuteRun.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Starts backup runs, each on a thread of its own, and owns those threads: the program that owns a runner
// (the service, a command, the manager) decides how long runs may take, stops them, and the runner's
// destructor stops what still runs and joins every thread, so no run outlives its owner.
//
// A second run of a task that is still running, here or in the other program, is refused by the run itself
// (the task's lock file) and reported as refused.
class Runner {
public:
    // Called on the run's thread when a run has ended, before waitFor() counts it as ended.
    using Finished = std::function<void(int taskNumber, const RunOutcome& outcome)>;

    explicit Runner(Finished onFinished = {});
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Takes its own copies of the task and the options and starts the run. configured: every task of the
    // configuration, whose backups the run's log must not overwrite. False when the thread could not be started
    // (the failure is recorded in the task's error log and reported as the run's outcome).
    bool start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options,
               std::shared_ptr<const TaskList> configured = {});

    size_t active() const;
    // Waits until no run is in progress or the time has passed; true when none is left.
    bool waitFor(std::chrono::milliseconds bound);
    // Ends the programs of the runs in progress (their process groups get SIGTERM, and SIGKILL after grace);
    // each run then removes its temporary files, records the stop and ends. Runs started later are not
    // affected. Returns when every run has ended or the grace has passed twice.
    void stopAll(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    struct Run;
    void reap();

    Finished m_onFinished;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::shared_ptr<Run>> m_runs;
    size_t m_active = 0;
};
