/*
 * Reads the scheduling state of this process's threads from /proc/self/task/<id>/stat and from
 * ioprio_get. ThreadsNow lists the task folder and parses each entry, ThreadsNamed filters the
 * result by name, and PriorityText formats a state for assertions. ThreadSampler polls ThreadsNow
 * every 3 ms on its own thread and keeps the latest state per thread id under a mutex. stop joins
 * that thread and returns what it collected.
 */
#include "ThreadStates.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Linux values for ioprio_get's "who" argument, its class field and its bit position, and for the
// SCHED_IDLE policy.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;
constexpr int IoprioClassShift = 13;
constexpr int SchedIdle = 5;

bool readState(pid_t id, ThreadState& state) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // "id (name) state ppid ...": the name may hold blanks and parentheses, the fields after it do not.
    const auto open = line.find('(');
    // rfind finds the last ')', so a name that holds parentheses itself stays whole.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    state.id = id;
    state.name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> values; // values[0] is field 3
    for (std::string value; fields >> value;)
        values.push_back(value);
    // Field n sits at index n-3, so field 41 (the policy) needs at least 39 values; field 19
    // (nice) is index 16.
    if (values.size() < 39)
        return false;
    state.niceValue = std::stoi(values[19 - 3]);
    state.idleScheduling = std::stoi(values[41 - 3]) == SchedIdle;
    // With a thread id, the process form of ioprio_get addresses that single thread.
    const long ioprio = ::syscall(SYS_ioprio_get, IoprioWhoProcess, id);
    if (ioprio < 0)
        return false;
    state.idleIoClass = (ioprio >> IoprioClassShift) == IoprioClassIdle;
    return true;
}

} // namespace

std::vector<ThreadState> ThreadsNow() {
    std::vector<ThreadState> threads;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        ThreadState state;
        // A thread that ends between the listing and the read makes readState fail and is left
        // out.
        if (readState(static_cast<pid_t>(std::stol(entry.path().filename().string())), state))
            threads.push_back(state);
    }
    return threads;
}

std::vector<ThreadState> ThreadsNamed(const std::vector<ThreadState>& threads, const std::string& name) {
    std::vector<ThreadState> named;
    std::copy_if(threads.begin(), threads.end(), std::back_inserter(named),
                 [&](const ThreadState& t) { return t.name == name; });
    return named;
}

std::string PriorityText(int niceValue, bool idleIoClass, bool idleScheduling) {
    return "nice " + std::to_string(niceValue) + (idleIoClass ? ", idle I/O" : "") +
           (idleScheduling ? ", idle scheduling" : "");
}

std::string PriorityText(const ThreadState& thread) {
    return PriorityText(thread.niceValue, thread.idleIoClass, thread.idleScheduling);
}

ThreadSampler::ThreadSampler() {
    m_thread = std::thread([this] {
        // A state replaces the earlier one for the same id, so a rename or a priority change after
        // a thread starts wins. Threads that have ended stay in the list with their last state.
        while (!m_stop) {
            for (const ThreadState& state : ThreadsNow()) {
                std::lock_guard lock(m_mutex);
                auto known = std::find_if(m_seen.begin(), m_seen.end(),
                                          [&](const ThreadState& seen) { return seen.id == state.id; });
                if (known == m_seen.end())
                    m_seen.push_back(state);
                else
                    *known = state;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
}

ThreadSampler::~ThreadSampler() {
    stop();
}

std::vector<ThreadState> ThreadSampler::stop() {
    // The flag is set and the thread joined before m_seen is read. joinable makes the second call
    // from the destructor harmless.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_seen;
}
