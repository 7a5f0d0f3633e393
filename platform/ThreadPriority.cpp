/*
 * Applies a ThreadPriority to the calling thread through Linux scheduling, nice and I/O-priority
 * calls, and works out the priority one step below a given one.
 */
#include "ThreadPriority.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// ioprio_set(2) has no glibc wrapper; with IOPRIO_WHO_PROCESS and a thread id it sets that thread's class.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;
// The I/O class sits above bit 13 of the priority value: idle gives 3 << 13 = 24576, with a level
// of 0.
constexpr int IoprioClassShift = 13;

} // namespace

void ApplyThreadPriority(const ThreadPriority& priority) {
    // setpriority and ioprio_set get this thread's id, so they change this thread and not the
    // others.
    const auto thread = static_cast<id_t>(::gettid());
    if (priority.idleScheduling) {
        sched_param param{};
        ::sched_setscheduler(0, SCHED_IDLE, &param); // 0: the calling thread
    }
    ::setpriority(PRIO_PROCESS, thread, priority.niceValue);
    if (priority.idleIoClass)
        ::syscall(SYS_ioprio_set, IoprioWhoProcess, thread, IoprioClassIdle << IoprioClassShift);
}

ThreadPriority StepBelow(const ThreadPriority& priority) {
    constexpr int Step = 10;
    constexpr int Lowest = 19;
    ThreadPriority below = priority;
    // Nice 5 becomes 15 with scheduling unchanged; nice 12 would reach 22, past 19, so it becomes
    // 19 in the idle class.
    below.idleScheduling = priority.idleScheduling || priority.niceValue + Step > Lowest;
    below.niceValue = std::min(priority.niceValue + Step, Lowest);
    return below;
}
