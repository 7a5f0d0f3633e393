#pragma once

// The manager's runner of backup runs, over the engine's TGBAKExecute. It has the shape of the engine's owned
// runner (start, finished callback on a run thread, waitFor, stopAll, joins when destroyed), so moving to that
// runner changes only this file and its source.

#include "core/SchedulerOptions.h"
#include "core/Task.h"
#include "engine/TGBAKExecute.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace quorman {

class Runner {
public:
    // Called on the run's thread when a run has ended.
    using Finished = std::function<void(int taskNumber, const RunOutcome& outcome)>;

    explicit Runner(Finished finished);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Starts one run on a thread of its own and returns at once. A run of a task that is already running is
    // refused by the run itself (design: one run per task at a time) and reported as refused when it ends.
    bool start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options);
    // Waits until no run of this runner is in progress or the time has passed; true when none is left.
    bool waitFor(std::chrono::milliseconds timeout);
    // Ends the programs of the runs in progress; the runs then remove their temporary files and end.
    void stopAll();
    size_t active() const;

private:
    struct Watcher {
        std::thread thread;
        bool done = false;
    };
    void reapLocked();

    Finished m_finished;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Watcher> m_watchers;
    size_t m_active = 0;
};

} // namespace quorman
