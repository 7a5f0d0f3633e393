/*
 * Runs each backup on a thread of its own and keeps a shared Run per run in a list guarded by one
 * mutex. The thread's finish step reports the outcome, then under the lock marks the run ended,
 * lowers the active count and wakes waiters. The next start, or the destructor, joins the ended
 * threads outside the lock.
 */
#include "Runner.h"

#include "RunBackup.h"
#include "RunContext.h"
#include "core/TextUtil.h"
#include "platform/Process.h"

#include <csignal>
#include <exception>

struct Runner::Run {
    ChildSlot children;
    std::thread thread;
    bool ended = false; // guarded by the runner's mutex
};

Runner::Runner(Finished onFinished) : m_onFinished(std::move(onFinished)) {}

Runner::~Runner() {
    stopAll();
    std::list<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(m_mutex);
        // Joined outside the lock because each thread's finish step takes the mutex, so joining
        // while holding it could deadlock.
        runs.swap(m_runs);
    }
    for (const auto& run : runs)
        if (run->thread.joinable())
            run->thread.join();
}

void Runner::reap() {
    std::list<std::shared_ptr<Run>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            if ((*it)->ended) {
                ended.push_back(*it);
                it = m_runs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& run : ended)
        if (run->thread.joinable())
            run->thread.join();
}

bool Runner::start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options,
                   std::shared_ptr<const TaskList> configured) {
    reap();
    SeedRandom();
    auto context = std::make_shared<RunContext>(scheduled, taskNumber, task, options);
    context->ConfiguredTasks = std::move(configured);
    auto run = std::make_shared<Run>();
    {
        std::lock_guard lock(m_mutex);
        m_runs.push_back(run);
        // Counted before the thread exists, so waitFor cannot return while this run has not yet
        // begun.
        ++m_active;
    }
    auto finish = [this, run, taskNumber](const RunOutcome& outcome) {
        if (m_onFinished)
            m_onFinished(taskNumber, outcome);
        // The callback has already run without the lock, so it may call active() without
        // deadlocking; ended is set only after it returns.
        std::lock_guard lock(m_mutex);
        run->ended = true;
        --m_active;
        m_changed.notify_all();
    };
    try {
        run->thread = std::thread([context, run, finish] { finish(ExecuteRun(*context, run->children)); });
    } catch (const std::exception& e) {
        context->AddRunError("Execution step: Can't start the backup run: " + std::string(e.what()));
        WriteErrorLog(*context);
        // Runs on the caller's thread here; the run stays listed with ended set and no joinable
        // thread, so reap simply drops it.
        finish(RunOutcome{false, false, context->RunErrors, {}});
        return false;
    }
    return true;
}

size_t Runner::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool Runner::waitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound, [this] { return m_active == 0; });
}

void Runner::stopAll(std::chrono::milliseconds grace) {
    auto signalAll = [this](int sig) {
        std::lock_guard lock(m_mutex);
        for (const auto& run : m_runs)
            if (!run->ended)
                run->children.terminate(sig);
    };
    signalAll(SIGTERM);
    // A child that ignores the request is killed after the grace period.
    if (waitFor(grace))
        return;
    // Only runs not yet marked ended are signalled.
    signalAll(SIGKILL);
    std::ignore = waitFor(grace);
}
