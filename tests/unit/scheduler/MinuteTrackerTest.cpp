/*
 * Tests MinuteTracker, which turns each clock reading into the local minutes due since the
 * previous reading, and the helpers that convert minute numbers. A table of cases sets a zone,
 * starts at a UTC instant and moves the clock reading by reading, comparing the due minutes and
 * the trace lines. Further tests walk a whole day around each daylight-saving change. Others check
 * untilNextMinute against local minute boundaries and the weekday of minute numbers.
 */
#include "TimeZone.h"
#include "TraceLog.h"

#include "core/ProgramFolder.h"
#include "scheduler/MinuteTracker.h"
#include "scheduler/SchedulingPass.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

TimePoint utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC whatever TZ holds, so every start is a fixed instant.
    return system_clock::from_time_t(timegm(&tm));
}

// Time texts of count consecutive minutes from hour:minute on.
std::vector<std::string> span(int hour, int minute, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        // Wrapping at 1440 lets a span continue past midnight at 0.00.
        const int at = (hour * 60 + minute + i) % (24 * 60);
        texts.push_back(TimeText(at / 60, at % 60));
    }
    return texts;
}

std::vector<std::string> plus(std::vector<std::string> texts, const std::string& last) {
    texts.push_back(last);
    return texts;
}

// The clock moves by `move`, then the tracker is asked; it must answer with these minutes.
struct Reading {
    // Relative to the previous reading, so the first reading of every case uses 0s.
    system_clock::duration move;
    std::vector<std::string> due;
};

struct TrackerCase {
    const char* name;
    const char* zone;
    TimePoint start;
    std::vector<Reading> readings;
    std::vector<std::string> traces;
};

// The cases show the rules. The first reading gives only its own minute, and a reading in an
// already passed minute gives nothing. Going forward up to 180 minutes catches up every skipped
// minute: 10:00:10 plus 180 min gives 10.01 to 13.00 and traces 179 skipped. A move of 181 minutes
// either way restarts at the new minute only. Going back up to 180 minutes gives nothing until the
// clock passes the last checked minute: back from 10:01:10 to 9:58:10, 10.02 comes four steps
// later. The hours case adds 301 minutes, then 1 min - 26 h, i.e. -1559 minutes.
const std::vector<TrackerCase>& trackerCases() {
    static const std::vector<TrackerCase> cases = {
        {"one minute after the other",
         "UTC",
         utc(2026, 12, 13, 10, 0, 30),
         {{0s, {"10.00"}}, {60s, {"10.01"}}, {60s, {"10.02"}}},
         {}},
        {"asked again within the minute",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {20s, {}}, {29s, {}}, {11s, {"10.01"}}},
         {}},
        {"over midnight", "UTC", utc(2026, 12, 31, 23, 59, 0), {{0s, {"23.59"}}, {60s, {"0.00"}}}, {}},
        {"clock set forward",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {60s, {"10.01"}}, {6min, span(10, 2, 6)}},
         {"Clock moved forward 5 minutes. Checking the minutes skipped."}},
        {"clock set forward by the bound",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {180min, span(10, 1, 180)}},
         {"Clock moved forward 179 minutes. Checking the minutes skipped."}},
        {"clock set forward beyond the bound",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {181min, {"13.01"}}, {60s, {"13.02"}}},
         {"Clock moved by 181 minutes. Checking tasks from the new time on."}},
        {"clock set back",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {60s, {"10.01"}}, {-3min, {}}, {60s, {}}, {60s, {}}, {60s, {}}, {60s, {"10.02"}}},
         {"Clock moved back. Minutes already checked are not checked again."}},
        {"clock set back by the bound",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {-180min, {}}, {181min, {"10.01"}}},
         {"Clock moved back. Minutes already checked are not checked again."}},
        {"clock set back beyond the bound",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {-181min, {"6.59"}}, {60s, {"7.00"}}},
         {"Clock moved by -181 minutes. Checking tasks from the new time on."}},
        {"clock corrected by hours",
         "UTC",
         utc(2026, 12, 13, 10, 0, 10),
         {{0s, {"10.00"}}, {5h + 1min, {"15.01"}}, {1min - 26h, {"13.02"}}, {60s, {"13.03"}}},
         {"Clock moved by 301 minutes. Checking tasks from the new time on.",
          "Clock moved by -1559 minutes. Checking tasks from the new time on."}},
        // 29 March 2026, 02:00 CET becomes 03:00 CEST: 2.00 to 2.59 never show and are passed, late, at 3.00.
        {"daylight-saving time begins",
         "Europe/Berlin",
         utc(2026, 3, 29, 0, 58, 0),
         {{0s, {"1.58"}}, {60s, {"1.59"}}, {60s, plus(span(2, 0, 60), "3.00")}, {60s, {"3.01"}}},
         {"Clock moved forward 60 minutes. Checking the minutes skipped."}},
        // 25 October 2026, 03:00 CEST becomes 02:00 CET: 2.00 to 2.59 show twice and are passed once.
        {"daylight-saving time ends",
         "Europe/Berlin",
         utc(2026, 10, 25, 0, 58, 0),
         {{0s, {"2.58"}}, {60s, {"2.59"}}, {60s, {}}, {59min, {}}, {60s, {"3.00"}}, {60s, {"3.01"}}},
         {"Clock moved back. Minutes already checked are not checked again."}},
    };
    return cases;
}

class MinuteTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { setProgramFolder(m_dir.path()); }
    void TearDown() override { setProgramFolder(""); }

    TempDir m_dir;
};

TEST_F(MinuteTrackerTest, CatchUpTable) {
    for (const TrackerCase& c : trackerCases()) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone zone(c.zone);
        // Each case compares only its own traces; the file may not exist yet, so the result is
        // ignored.
        std::ignore = std::remove(m_dir.file("Trace.log").c_str());
        MinuteTracker tracker(TraceContext{true});
        TimePoint now = c.start;
        for (size_t i = 0; i < c.readings.size(); ++i) {
            now += c.readings[i].move;
            std::vector<std::string> due;
            // due returns minute numbers, turned back into local hour and minute in the active
            // zone.
            for (const int64_t minute : tracker.due(now))
                due.push_back(TimeText(LocalHourOf(minute), LocalMinuteOfHour(minute)));
            EXPECT_EQ(due, c.readings[i].due) << "reading " << i;
        }
        EXPECT_EQ(TraceMessages(m_dir.file("Trace.log")), c.traces);
    }
}

TEST(MinuteTrackerDaylightTest, DueMinutesFollowEachOtherWithoutGapOrRepeat) {
    // Read every 20 seconds through a day around each daylight-saving change: every local minute comes exactly
    // once, in order, also those of the hour that does not show on the clock in spring.
    ScopedTimeZone zone("Europe/Berlin");
    // Noon UTC on the day before each change, 7 seconds past the minute, read every 20 s for 24
    // hours.
    for (const TimePoint start : {utc(2026, 3, 28, 12, 0, 7), utc(2026, 10, 24, 12, 0, 7)}) {
        MinuteTracker tracker(TraceContext{});
        const std::vector<int64_t> first = tracker.due(start);
        ASSERT_EQ(first.size(), 1u);
        // Each due minute must be exactly one more than the last, so any gap or repeat fails at
        // once.
        int64_t expected = first.front();
        TimePoint now = start;
        for (; now < start + 24h; now += 20s) {
            for (const int64_t minute : tracker.due(now))
                ASSERT_EQ(minute, ++expected);
        }
        // The last due minute must be the local minute of the final reading, so nothing is left
        // behind.
        EXPECT_EQ(expected, LocalMinuteOf(now - 20s));
    }
}

TEST(MinuteTrackerTimeTest, UntilNextMinuteEndsOnALocalMinuteBoundary) {
    struct Case {
        TimePoint now;
        milliseconds until;
    };
    const TimePoint ten = utc(2026, 12, 13, 10, 0, 0);
    for (const Case& c :
         {Case{ten + 30s + 250ms, 29'750ms}, Case{ten, 60s}, Case{ten + 59'999ms, 1ms}, Case{ten - 1ms, 1ms}}) {
        EXPECT_EQ(MinuteTracker::untilNextMinute(c.now), c.until);
    }
    // Zones with offsets that are not whole hours: the end of the wait must fall on the next local
    // minute, and 1 ms earlier must still be the current one.
    for (const char* name : {"UTC", "Asia/Kathmandu", "America/St_Johns", "Europe/Berlin"}) {
        ScopedTimeZone zone(name);
        const TimePoint now = ten + 17'321ms;
        const TimePoint next = now + MinuteTracker::untilNextMinute(now);
        EXPECT_EQ(LocalMinuteOf(next), LocalMinuteOf(now) + 1) << name;
        EXPECT_EQ(LocalMinuteOf(next - 1ms), LocalMinuteOf(now)) << name;
    }
}

TEST(MinuteTrackerTimeTest, LocalWeekdayAgreesWithTheCalendar) {
    ScopedTimeZone zone("Europe/Berlin");
    // Steps of 47 minutes over ten days around the spring change land readings at many different
    // times of day.
    for (TimePoint t = utc(2026, 3, 27, 0, 30, 0); t < utc(2026, 4, 6, 0, 0, 0); t += 47min)
        EXPECT_EQ(LocalWeekdayOf(LocalMinuteOf(t)), toLocal(t).tm_wday);
    // An instant before 1970 must still give Wednesday, 3 counting from Sunday as 0.
    EXPECT_EQ(LocalWeekdayOf(LocalMinuteOf(utc(1969, 12, 31, 12, 0, 0))), 3);
}

} // namespace
