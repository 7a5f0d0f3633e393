#include "platform/ThreadPriority.h"
#include "ThreadStates.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::string text(const ThreadPriority& priority) {
    return PriorityText(priority.niceValue, priority.idleIoClass, priority.idleScheduling);
}

// The calling thread's priority as the system reports it.
std::string ownPriority() {
    const auto id = static_cast<pid_t>(::gettid());
    for (const ThreadState& thread : ThreadsNow()) {
        if (thread.id == id)
            return PriorityText(thread);
    }
    return "not listed";
}

// A step below keeps the I/O class, adds 10 to the nice value up to 19, and past 19 takes the idle scheduling
// class, which stays.
TEST(ThreadPriority, StepBelow) {
    struct Case {
        ThreadPriority given;
        const char* below;
    };
    for (const Case& c :
         {Case{{0, false, false}, "nice 10"}, Case{{-10, false, false}, "nice 0"},
          Case{{9, true, false}, "nice 19, idle I/O"}, Case{{10, false, false}, "nice 19, idle scheduling"},
          Case{{19, true, false}, "nice 19, idle I/O, idle scheduling"},
          Case{{19, false, true}, "nice 19, idle scheduling"}}) {
        EXPECT_EQ(text(StepBelow(c.given)), c.below) << text(c.given);
    }
}

// The priority goes to the calling thread only: another thread, and threads started before, keep theirs; the
// thread RunAtPriority uses has it while the caller keeps its own.
TEST(ThreadPriority, AppliesToOneThreadOnly) {
    const std::string before = ownPriority();
    for (const ThreadPriority& priority : {ThreadPriority{7, true, false}, ThreadPriority{19, false, true}}) {
        std::string applied;
        std::thread([&] {
            ApplyThreadPriority(priority);
            applied = ownPriority();
        }).join();
        EXPECT_EQ(applied, text(priority));
        EXPECT_EQ(RunAtPriority(priority, [] { return ownPriority(); }), text(priority));
        EXPECT_EQ(ownPriority(), before);
    }
}

} // namespace
