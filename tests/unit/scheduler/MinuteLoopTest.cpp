/*
 * Tests the loop that runs one pass per local minute. It is driven by a fixed clock and a
 * SteppingWaiter that advances that clock by each requested wait. run() sets the start time,
 * records each pass as a time text and returns the texts once the waiter has used up its waits.
 * Cases cover the immediate first pass, early and late wake-ups, clock jumps found after a wait,
 * and stops before or during passes. The time zone is held in an optional so it lasts as long as
 * the fixture.
 */
#include "TimeZone.h"
#include "TraceLog.h"

#include "core/ProgramFolder.h"
#include "scheduler/MinuteLoop.h"
#include "scheduler/SchedulingPass.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

using namespace std::chrono;

namespace {

// Moves the clock by every wait, optionally early or late, applies the clock jumps planned for given waits and
// requests a stop after a number of waits.
class SteppingWaiter : public Waiter {
public:
    SteppingWaiter(FixedClock& clock, int waits) : m_clock(clock), m_waitsLeft(waits) {}

    bool waitFor(milliseconds duration) override {
        // Post-decrement lets a count of 3 allow exactly three waits; the next call marks the
        // waiter stopped and returns false, which ends the loop.
        if (m_waitsLeft-- <= 0) {
            m_stopped = true;
            return false;
        }
        waits.push_back(duration);
        // An early wake-up never comes before the wait could have moved the clock at all.
        m_clock.advance(drift < milliseconds(0) && duration <= -drift ? duration : duration + drift);
        // Jumps are keyed by the number of waits so far and land after the drifted advance.
        if (auto jump = jumps.find(static_cast<int>(waits.size())); jump != jumps.end())
            m_clock.advance(jump->second);
        return true;
    }
    bool stopRequested() const override { return m_stopped; }
    void stop() { m_stopped = true; }

    // Clock jumps applied after the n-th wait (1-based).
    std::map<int, system_clock::duration> jumps;
    // Added to every wait: negative wakes early, positive late.
    milliseconds drift{0};
    std::vector<milliseconds> waits;

private:
    FixedClock& m_clock;
    int m_waitsLeft;
    bool m_stopped = false;
};

class MinuteLoopTest : public ::testing::Test {
protected:
    void SetUp() override { setProgramFolder(m_dir.path()); }
    void TearDown() override { setProgramFolder(""); }

    void useTimeZone(const char* zone) { m_zone.emplace(zone); }

    std::vector<std::string> run(TimePoint start, SteppingWaiter& waiter, FixedClock& clock) {
        clock.set(start);
        std::vector<std::string> passes;
        MinuteLoop loop(
            clock, waiter, [&](int hour, int minute) { passes.push_back(TimeText(hour, minute)); }, TraceContext{true});
        loop.run();
        return passes;
    }

    std::vector<std::string> traces() const { return TraceMessages(m_dir.file("Trace.log")); }

    TempDir m_dir;
    std::optional<ScopedTimeZone> m_zone;
    FixedClock m_clock{TimePoint{}};
};

TEST_F(MinuteLoopTest, FirstPassAtOnceThenOnePerMinuteBoundary) {
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 3);
    // Starting at 10:00:30.250, the first wait of 29,750 ms reaches 10:01:00 exactly; three waits
    // plus the immediate pass give four passes.
    const TimePoint start = fromLocal(2026, 12, 13, 10, 0, 30) + milliseconds(250);
    EXPECT_EQ(run(start, waiter, m_clock), (std::vector<std::string>{"10.00", "10.01", "10.02", "10.03"}));
    EXPECT_EQ(waiter.waits, (std::vector<milliseconds>{milliseconds(29'750), seconds(60), seconds(60)}));
    EXPECT_TRUE(traces().empty());
}

TEST_F(MinuteLoopTest, EarlyOrLateWakeUpsNeitherSkipNorRepeatAMinute) {
    useTimeZone("UTC");
    // -3 ms and -500 ms wake early, 1 ms and 59 s late. Starting at 23:57:59 crosses midnight,
    // where minutes 57 to 59 belong to hour 23 and the rest to hour 0. The number of passes varies
    // with the drift, so only a minimum is checked.
    for (const milliseconds drift : {milliseconds(-3), milliseconds(-500), milliseconds(1), milliseconds(59'000)}) {
        SteppingWaiter waiter(m_clock, 12);
        waiter.drift = drift;
        const std::vector<std::string> passes = run(fromLocal(2026, 12, 13, 23, 57, 59), waiter, m_clock);
        ASSERT_GE(passes.size(), 5u) << drift.count();
        for (size_t i = 0; i < passes.size(); ++i) {
            const int minute = (57 + static_cast<int>(i)) % 60;
            EXPECT_EQ(passes[i], TimeText(minute >= 57 ? 23 : 0, minute)) << drift.count() << " pass " << i;
        }
    }
}

TEST_F(MinuteLoopTest, SkippedMinutesArePassedAfterTheWaitThatFoundThem) {
    // The catching-up rules themselves are the tracker's (MinuteTrackerTest); the loop passes what it is given.
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 3);
    // After the second wait the clock reads 10:02:00 and jumps to 10:07:20, so that wait yields
    // 10.02 to 10.07. The third wait is then 40 s to 10:08:00.
    waiter.jumps[2] = minutes(5) + seconds(20);
    EXPECT_EQ(
        run(fromLocal(2026, 12, 13, 10, 0, 10), waiter, m_clock),
        (std::vector<std::string>{"10.00", "10.01", "10.02", "10.03", "10.04", "10.05", "10.06", "10.07", "10.08"}));
    EXPECT_EQ(waiter.waits, (std::vector<milliseconds>{seconds(50), seconds(60), seconds(40)}));
    EXPECT_EQ(traces(), std::vector<std::string>{"Clock moved forward 5 minutes. Checking the minutes skipped."});
}

TEST_F(MinuteLoopTest, StopDuringCatchingUpEndsTheLoopBeforeTheNextPass) {
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 5);
    // The jump after the first wait puts the clock at 10:11:00, making 10.01 to 10.11 due. The
    // callback stops the waiter on the fourth pass (10.03), and the loop must check the stop
    // before each further pass, so no second wait happens.
    waiter.jumps[1] = minutes(10);
    m_clock.set(fromLocal(2026, 12, 13, 10, 0, 10));
    std::vector<std::string> passes;
    MinuteLoop loop(
        m_clock, waiter,
        [&](int hour, int minute) {
            passes.push_back(TimeText(hour, minute));
            if (passes.size() == 4)
                waiter.stop();
        },
        TraceContext{});
    loop.run();
    EXPECT_EQ(passes, (std::vector<std::string>{"10.00", "10.01", "10.02", "10.03"}));
    EXPECT_EQ(waiter.waits.size(), 1u);
}

TEST_F(MinuteLoopTest, NoPassAfterAStop) {
    // With no waits allowed, the pass at start still runs; the first wait then ends the loop.
    SteppingWaiter stopped(m_clock, 0);
    EXPECT_EQ(run(fromLocal(2026, 12, 13, 10, 0, 10), stopped, m_clock).size(), 1u);

    // A waiter that already reports a stop prevents even the first pass.
    class StoppedBeforeStart : public Waiter {
    public:
        bool waitFor(milliseconds) override { return false; }
        bool stopRequested() const override { return true; }
    } before;
    int passes = 0;
    MinuteLoop(
        m_clock, before, [&](int, int) { ++passes; }, TraceContext{})
        .run();
    EXPECT_EQ(passes, 0);
}

} // namespace
