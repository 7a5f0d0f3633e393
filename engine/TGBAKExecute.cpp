#include "TGBAKExecute.h"

#include "RunBackup.h"
#include "RunContext.h"
#include "core/ProgramFolder.h"
#include "core/TextUtil.h"
#include "platform/Process.h"

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

class RunState : public RunHandle {
public:
    void wait() override {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
    }
    bool finished() const override {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    const RunOutcome& outcome() const override { return m_outcome; }

    void finish(RunOutcome outcome) {
        std::lock_guard lock(m_mutex);
        m_outcome = std::move(outcome);
        m_finished = true;
        m_done.notify_all();
    }

    ChildSlot children;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    RunOutcome m_outcome;
};

// Runs in progress. Never destroyed: detached run threads may still touch it while the program exits.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::shared_ptr<RunState>> active;
};
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

void leaveRegistry(const std::shared_ptr<RunState>& state) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.active.erase(state);
    r.changed.notify_all();
}

// Holds the task's lock file "Task_N.lock" beside the program. flock locks belong to the open file, so a second
// run of the task is refused in this process as well as in the other program; the kernel drops the lock when
// the process ends, however it ends.
class TaskLock {
public:
    explicit TaskLock(int taskNumber) {
        std::string path = programFile("Task_" + std::to_string(taskNumber) + ".lock");
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644); // never a planted link
        if (m_fd < 0) {
            m_error = path + ": " + std::strerror(errno);
        } else if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            m_busy = errno == EWOULDBLOCK;
            m_error = m_busy ? std::string() : path + ": " + std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TaskLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TaskLock(const TaskLock&) = delete;
    TaskLock& operator=(const TaskLock&) = delete;
    // Another run of the task holds the lock.
    bool busy() const { return m_busy; }
    // Why the lock could not be taken for another reason (empty when it was taken). Such a run goes on
    // unguarded: a missing backup is worse than an unlikely overlap.
    const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_busy = false;
    std::string m_error;
};

void refuse(RunContext& run) {
    std::string number = std::to_string(run.TaskNumber);
    run.Trace("Can't execute task #" + number + ": it is already running.");
    run.AddRunError("Execution step: Task #" + number + " is already running. Second start refused.");
    WriteErrorLog(run);
}

RunOutcome runBody(RunContext& run, ChildSlot& children) {
    RunOutcome outcome;
    try {
        // The day test comes first: a run that is not due touches nothing, not even the lock file.
        std::unique_ptr<TaskLock> lock;
        if (!DayNotSelected(run))
            lock = std::make_unique<TaskLock>(run.TaskNumber);
        if (lock && lock->busy()) {
            outcome.refused = true;
            refuse(run);
        } else {
            if (lock && !lock->error().empty())
                run.Trace("Can't lock task #" + std::to_string(run.TaskNumber) + ": " + lock->error());
            RunBackup(run, children);
        }
    } catch (const std::exception& e) {
        run.AddRunError("Execution step: Unexpected error: " + std::string(e.what()));
        try {
            WriteErrorLog(run);
        } catch (...) {
        }
    } catch (...) {
        run.AddRunError("Execution step: Unexpected error.");
        try {
            WriteErrorLog(run);
        } catch (...) {
        }
    }
    outcome.errors = run.RunErrors;
    return outcome;
}

} // namespace

std::shared_ptr<RunHandle> TGBAKExecute::Create(bool scheduled, int taskNumber, const TGBAKTask& task,
                                                const SchedulerOptions& options) {
    SeedRandom();
    auto state = std::make_shared<RunState>();
    auto run = std::make_shared<RunContext>(scheduled, taskNumber, task, options);
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.active.insert(state);
    }
    try {
        std::thread([state, run] {
            RunOutcome outcome = runBody(*run, state->children);
            state->finish(std::move(outcome));
            leaveRegistry(state);
        }).detach();
    } catch (const std::exception& e) {
        run->AddRunError("Execution step: Can't start the backup run: " + std::string(e.what()));
        WriteErrorLog(*run);
        state->finish(RunOutcome{false, run->RunErrors});
        leaveRegistry(state);
    }
    return state;
}

namespace RunRegistry {

size_t activeRuns() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.active.size();
}

bool waitForAll(std::chrono::milliseconds bound) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, bound, [&] { return r.active.empty(); });
}

void terminateAll() {
    std::set<std::shared_ptr<RunState>> runs;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        runs = r.active;
    }
    for (const auto& run : runs)
        run->children.terminate(SIGTERM);
    // A child that ignores the request is killed after a grace period.
    if (waitForAll(std::chrono::seconds(5)))
        return;
    for (const auto& run : runs)
        if (!run->finished())
            run->children.terminate(SIGKILL);
}

} // namespace RunRegistry
