/*
 * Each run gets a watcher thread that waits for the run, calls the finished callback, then marks
 * itself done under the mutex. Finished watchers are joined on the next start or at destruction.
 */
#include "RunnerAdapter.h"

namespace quorman {

Runner::Runner(Finished finished) : m_finished(std::move(finished)) {}

Runner::~Runner() {
    std::list<Watcher> watchers;
    {
        std::lock_guard lock(m_mutex);
        // The list is swapped out under the lock but joined outside it, since ending threads need
        // the lock; swap keeps the elements in place, so the threads' references stay valid.
        watchers.swap(m_watchers);
    }
    for (Watcher& watcher : watchers)
        watcher.thread.join();
}

bool Runner::start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options) {
    std::shared_ptr<RunHandle> handle = TGBAKExecute::Create(scheduled, taskNumber, task, options);
    std::lock_guard lock(m_mutex);
    reapLocked();
    ++m_active;
    Watcher& watcher = m_watchers.emplace_back();
    watcher.thread = std::thread([this, handle, taskNumber, &watcher] {
        handle->wait();
        if (m_finished)
            m_finished(taskNumber, handle->outcome());
        std::lock_guard done(m_mutex);
        watcher.done = true;
        // m_active drops only after the callback, so waitFor returning true means every callback
        // has returned.
        --m_active;
        m_changed.notify_all();
    });
    return true;
}

bool Runner::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_active == 0; });
}

void Runner::stopAll() {
    RunRegistry::terminateAll();
}

size_t Runner::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

void Runner::reapLocked() {
    for (auto it = m_watchers.begin(); it != m_watchers.end();) {
        if (it->done) {
            it->thread.join();
            it = m_watchers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace quorman
