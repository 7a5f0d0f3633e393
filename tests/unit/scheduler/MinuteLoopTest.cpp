#include "TraceLines.h"

#include "core/ProgramFolder.h"
#include "scheduler/MinuteLoop.h"
#include "scheduler/SchedulingPass.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <map>

using namespace std::chrono;

namespace {

// Moves the clock by every wait, optionally early or late, applies the clock jumps planned for given waits and
// requests a stop after a number of waits.
class SteppingWaiter : public Waiter {
public:
    SteppingWaiter(FixedClock& clock, int waits) : m_clock(clock), m_waitsLeft(waits) {}

    bool waitFor(milliseconds duration) override {
        if (m_waitsLeft-- <= 0) {
            m_stopped = true;
            return false;
        }
        waits.push_back(duration);
        // An early wake-up never comes before the wait could have moved the clock at all.
        m_clock.advance(drift < milliseconds(0) && duration <= -drift ? duration : duration + drift);
        if (auto jump = jumps.find(static_cast<int>(waits.size())); jump != jumps.end())
            m_clock.advance(jump->second);
        return true;
    }
    bool stopRequested() const override { return m_stopped; }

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
    void SetUp() override {
        setProgramFolder(m_dir.path());
        const char* tz = std::getenv("TZ");
        m_savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    void TearDown() override {
        setProgramFolder("");
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void useTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    std::vector<std::string> run(TimePoint start, SteppingWaiter& waiter, FixedClock& clock) {
        clock.set(start);
        std::vector<std::string> passes;
        MinuteLoop loop(
            clock, waiter, [&](int hour, int minute) { passes.push_back(TimeText(hour, minute)); }, true);
        loop.run();
        return passes;
    }

    std::vector<std::string> traces() const { return TraceMessages(m_dir.file("Trace.log")); }

    TempDir m_dir;
    std::optional<std::string> m_savedTz;
    FixedClock m_clock{TimePoint{}};
};

TEST_F(MinuteLoopTest, FirstPassAtOnceThenOnePerMinuteBoundary) {
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 3);
    const TimePoint start = fromLocal(2026, 12, 13, 10, 0, 30) + milliseconds(250);
    EXPECT_EQ(run(start, waiter, m_clock), (std::vector<std::string>{"10.00", "10.01", "10.02", "10.03"}));
    EXPECT_EQ(waiter.waits, (std::vector<milliseconds>{milliseconds(29'750), seconds(60), seconds(60)}));
    EXPECT_TRUE(traces().empty());
}

TEST_F(MinuteLoopTest, EarlyOrLateWakeUpsNeitherSkipNorRepeatAMinute) {
    useTimeZone("UTC");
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

TEST_F(MinuteLoopTest, ClockSetForwardCatchesUpTheSkippedMinutesOnce) {
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 3);
    waiter.jumps[2] = minutes(5) + seconds(20);
    EXPECT_EQ(
        run(fromLocal(2026, 12, 13, 10, 0, 10), waiter, m_clock),
        (std::vector<std::string>{"10.00", "10.01", "10.02", "10.03", "10.04", "10.05", "10.06", "10.07", "10.08"}));
    EXPECT_EQ(traces(), std::vector<std::string>{"Clock moved forward 5 minutes. Checking the minutes skipped."});
}

TEST_F(MinuteLoopTest, ClockSetBackRepeatsNoMinute) {
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 8);
    waiter.jumps[2] = -minutes(4);
    // 10.00 and 10.01 passed, then the clock shows 9.58 instead of 10.02: nothing until it shows 10.02 again.
    EXPECT_EQ(run(fromLocal(2026, 12, 13, 10, 0, 10), waiter, m_clock),
              (std::vector<std::string>{"10.00", "10.01", "10.02", "10.03", "10.04"}));
    EXPECT_EQ(traces(), std::vector<std::string>{"Clock moved back. Minutes already checked are not checked again."});
}

TEST_F(MinuteLoopTest, ClockCorrectedByHoursGoesOnFromTheNewTime) {
    useTimeZone("UTC");
    SteppingWaiter waiter(m_clock, 3);
    waiter.jumps[1] = hours(5);
    waiter.jumps[2] = -hours(26);
    EXPECT_EQ(run(fromLocal(2026, 12, 13, 10, 0, 10), waiter, m_clock),
              (std::vector<std::string>{"10.00", "15.01", "13.02", "13.03"}));
    EXPECT_EQ(traces(),
              (std::vector<std::string>{"Clock moved by 301 minutes. Checking tasks from the new time on.",
                                        "Clock moved by -1559 minutes. Checking tasks from the new time on."}));
}

TEST_F(MinuteLoopTest, DaylightSavingTimeNeitherRepeatsNorLosesADueMinute) {
    useTimeZone("Europe/Berlin");
    // 29 March 2026, 02:00 CET becomes 03:00 CEST: the minutes 2.00 to 2.59 do not exist on the clock and are
    // passed, late, at 3.00.
    SteppingWaiter spring(m_clock, 2);
    const TimePoint springStart = system_clock::from_time_t(1774745880); // 2026-03-29 00:58:00 UTC = 1:58 CET
    std::vector<std::string> passes = run(springStart, spring, m_clock);
    ASSERT_EQ(passes.size(), 63u);
    EXPECT_EQ(passes[0], "1.58");
    EXPECT_EQ(passes[1], "1.59");
    EXPECT_EQ(passes[2], "2.00");
    EXPECT_EQ(passes[61], "2.59");
    EXPECT_EQ(passes[62], "3.00");

    // 25 October 2026, 03:00 CEST becomes 02:00 CET: the hour 2.00 to 2.59 comes twice and is passed once.
    SteppingWaiter autumn(m_clock, 63);
    const TimePoint autumnStart = system_clock::from_time_t(1792889880); // 2026-10-25 00:58:00 UTC = 2:58 CEST
    passes = run(autumnStart, autumn, m_clock);
    EXPECT_EQ(passes, (std::vector<std::string>{"2.58", "2.59", "3.00", "3.01"}));
}

TEST_F(MinuteLoopTest, NoPassAfterAStop) {
    SteppingWaiter stopped(m_clock, 0);
    EXPECT_EQ(run(fromLocal(2026, 12, 13, 10, 0, 10), stopped, m_clock).size(), 1u);

    class StoppedBeforeStart : public Waiter {
    public:
        bool waitFor(milliseconds) override { return false; }
        bool stopRequested() const override { return true; }
    } before;
    int passes = 0;
    MinuteLoop(
        m_clock, before, [&](int, int) { ++passes; }, false)
        .run();
    EXPECT_EQ(passes, 0);
}

} // namespace
