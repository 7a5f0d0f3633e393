#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// One thread of this process as the system sees it.
struct ThreadState {
    pid_t id = 0;
    std::string name;            // comm
    int niceValue = 0;           // field 19 of /proc/self/task/<id>/stat
    bool idleScheduling = false; // policy SCHED_IDLE (field 41)
    bool idleIoClass = false;    // ioprio_get(2)

    bool operator==(const ThreadState&) const = default;
};

// The threads of this process now, read from /proc/self/task/*/stat; threads that end meanwhile are left out.
std::vector<ThreadState> ThreadsNow();

// Those of threads with this name.
std::vector<ThreadState> ThreadsNamed(const std::vector<ThreadState>& threads, const std::string& name);

// "nice 19, idle I/O, idle scheduling", "nice 0": the thread's priority, for comparisons with readable failures.
std::string PriorityText(int niceValue, bool idleIoClass, bool idleScheduling);
std::string PriorityText(const ThreadState& thread);

// Reads ThreadsNow() every few milliseconds on a thread of its own until stop(), keeping the last state seen of
// every thread (a thread that has just started may still have its creator's name or priority).
class ThreadSampler {
public:
    ThreadSampler();
    ~ThreadSampler();
    ThreadSampler(const ThreadSampler&) = delete;
    ThreadSampler& operator=(const ThreadSampler&) = delete;

    std::vector<ThreadState> stop();

private:
    std::mutex m_mutex;
    std::vector<ThreadState> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
