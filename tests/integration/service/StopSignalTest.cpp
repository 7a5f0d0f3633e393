#include "service/StopSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono;

// The service's minute wait ends on its deadline on the system clock, never before it; a deadline already passed
// ends it at once; a stop request ends it at once and says so.
TEST(StopSignal, WaitUntilEndsOnTheDeadlineOrAtTheStop) {
    std::unique_ptr<StopSignal> stop = StopSignal::Install(HangUp::Stop);
    ASSERT_TRUE(stop);

    for (const auto ahead : {milliseconds(-5000), milliseconds(0), milliseconds(1), milliseconds(250)}) {
        SCOPED_TRACE(ahead.count());
        const TimePoint now = system_clock::now();
        const TimePoint deadline = now + ahead;
        const auto started = steady_clock::now();
        EXPECT_TRUE(stop->waitUntil(now, deadline));
        EXPECT_GE(system_clock::now(), deadline);
        EXPECT_LT(steady_clock::now() - started, seconds(10));
    }

    std::thread stopper([] {
        std::this_thread::sleep_for(milliseconds(100));
        std::raise(SIGTERM);
    });
    const auto started = steady_clock::now();
    const TimePoint now = system_clock::now();
    EXPECT_FALSE(stop->waitUntil(now, now + minutes(10)));
    stopper.join();
    EXPECT_LT(steady_clock::now() - started, minutes(1));
    EXPECT_TRUE(stop->stopRequested());
    EXPECT_FALSE(stop->waitUntil(system_clock::now(), system_clock::now() + minutes(10)));
}

// The deadline is one of the clock the signal was given, which runs with the system clock ahead of it or behind it
// (the test build's clock): the wait ends when that clock reaches it, not the system clock.
TEST(StopSignal, WaitUntilFollowsTheClockItWasGiven) {
    for (const auto offset : {hours(-1), hours(1)}) {
        SCOPED_TRACE(offset.count());
        const OffsetClock clock(offset);
        std::unique_ptr<StopSignal> stop = StopSignal::Install(HangUp::Stop, clock);
        ASSERT_TRUE(stop);
        const TimePoint now = clock.now();
        const auto started = steady_clock::now();
        EXPECT_TRUE(stop->waitUntil(now, now + milliseconds(250)));
        EXPECT_GE(clock.now(), now + milliseconds(250));
        EXPECT_LT(steady_clock::now() - started, seconds(10));
    }
}

} // namespace
