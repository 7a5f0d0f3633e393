#pragma once

#include <future>
#include <type_traits>
#include <utility>

// How much of the machine one thread of this program may take: the nice value and I/O class a task's programs
// get (LaunchRequest), for the threads that do a run's heavy work in this process.
struct ThreadPriority {
    int niceValue = 0;
    bool idleIoClass = false;
    // The idle scheduling class (SCHED_IDLE): the thread runs only on a processor that no other thread wants,
    // whatever that thread's nice value.
    bool idleScheduling = false;

    bool operator==(const ThreadPriority&) const = default;
};

// Applies the priority to the calling thread only: Linux keeps the nice value, the scheduling class and the I/O
// class per thread. A rise the process is not permitted (a negative nice value without the right) is no error:
// the thread keeps what it has. Threads the thread starts afterwards begin with what it has.
void ApplyThreadPriority(const ThreadPriority& priority);

// One step below priority, for work that must only take what a thread of that priority leaves: nice 10 higher,
// and once that passes 19, nice 19 in the idle scheduling class. The I/O class stays.
ThreadPriority StepBelow(const ThreadPriority& priority);

// Runs work on a thread of its own with the priority and returns its result (or throws its exception): the
// calling thread keeps its own priority, which it could not always get back.
template <typename Work> std::invoke_result_t<Work> RunAtPriority(const ThreadPriority& priority, Work&& work) {
    return std::async(std::launch::async,
                      [&priority, &work] {
                          ApplyThreadPriority(priority);
                          return std::forward<Work>(work)();
                      })
        .get();
}
