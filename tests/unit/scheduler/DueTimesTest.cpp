/*
 * Tests the due-time rules for backup tasks in the Europe/Berlin zone: DueTimeCalculator's next
 * and last due minute, IsMissed, and agreement with the minute-by-minute scheduler. fileTask takes
 * days as seven 0/1 flags, Monday first; deviceTask clears the days yet is due every day. Moments
 * are built in local time with fromLocal or in UTC with utc, and compared as printed UTC text so
 * that failures read clearly. The last test drives MinuteTracker and RunSchedulingPass across both
 * daylight saving changes.
 */
#include "TimeZone.h"

#include "scheduler/DueTimes.h"
#include "scheduler/MinuteTracker.h"
#include "scheduler/SchedulingPass.h"

#include <gtest/gtest.h>
#include <map>

using namespace std::chrono;

namespace {

// timegm ignores the process's zone, so moments inside a skipped or doubled local hour can be
// named without ambiguity.
TimePoint utc(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return system_clock::from_time_t(timegm(&tm));
}

// A file-target task due at hour:minute on the days marked "1" in days (Monday first).
TGBAKTask fileTask(int hour, int minute, const std::string& days) {
    TGBAKTask task;
    task.Enabled = true;
    task.File = true;
    // Time is the hour of day; an hour of 24 or a minute of 60 is never due, as the cases below
    // show.
    task.Time = hour;
    task.Minute = minute;
    bool* flags[] = {&task.Monday, &task.Tuesday,  &task.Wednesday, &task.Thursday,
                     &task.Friday, &task.Saturday, &task.Sunday};
    for (size_t i = 0; i < 7; ++i)
        *flags[i] = days.at(i) == '1';
    return task;
}

// A device-target task, stored without days as the properties dialog writes it.
TGBAKTask deviceTask(int hour, int minute) {
    TGBAKTask task = fileTask(hour, minute, "0000000");
    task.File = false;
    task.Device = true;
    return task;
}

TGBAKTask disabled(TGBAKTask task) {
    task.Enabled = false;
    return task;
}

std::string shown(std::optional<TimePoint> t) {
    if (!t)
        return "never";
    const std::time_t tt = system_clock::to_time_t(*t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

struct DueCase {
    const char* name;
    TGBAKTask task;
    TimePoint now;
    std::optional<TimePoint> expected;
};

// Berlin: 29 March 2026 02:00 CET becomes 03:00 CEST (01:00 UTC); 25 October 2026 03:00 CEST becomes 02:00 CET
// (01:00 UTC). 23 March 2026 is a Monday.
class DueTimesTest : public ::testing::Test {
protected:
    // The fixture holds this zone for the whole of each test.
    ScopedTimeZone m_zone{"Europe/Berlin"};
    const TGBAKTask m_workdays = fileTask(22, 0, "1111100");
};

TEST_F(DueTimesTest, NextDueMinute) {
    // next is strictly after now: at 22:00 itself it gives the next workday's 22:00, and from
    // Friday 23:00 it gives Monday. A 02:30 skipped in spring is due when clocks reach 03:00 CEST,
    // 01:00 UTC. In autumn only the first 02:30, 00:30 UTC, is due, so from 00:45 UTC the next is
    // the following day's 01:30 UTC.
    const std::vector<DueCase> cases = {
        {"later today", m_workdays, fromLocal(2026, 3, 25, 10, 0), fromLocal(2026, 3, 25, 22, 0)},
        {"a second before", m_workdays, fromLocal(2026, 3, 25, 21, 59, 59), fromLocal(2026, 3, 25, 22, 0)},
        {"at the due minute itself", m_workdays, fromLocal(2026, 3, 25, 22, 0), fromLocal(2026, 3, 26, 22, 0)},
        {"over the weekend", m_workdays, fromLocal(2026, 3, 27, 23, 0), fromLocal(2026, 3, 30, 22, 0)},
        {"disabled", disabled(m_workdays), fromLocal(2026, 3, 25, 10, 0), std::nullopt},
        {"file target without days", fileTask(22, 0, "0000000"), fromLocal(2026, 3, 25, 10, 0), std::nullopt},
        {"device target every day", deviceTask(22, 0), fromLocal(2026, 3, 27, 23, 0), fromLocal(2026, 3, 28, 22, 0)},
        {"hour 24", fileTask(24, 0, "1111111"), fromLocal(2026, 3, 25, 10, 0), std::nullopt},
        {"minute 60", fileTask(9, 60, "1111111"), fromLocal(2026, 3, 25, 10, 0), std::nullopt},
        {"midnight of the next selected day", fileTask(0, 0, "0000001"), fromLocal(2026, 3, 25, 10, 0),
         fromLocal(2026, 3, 29, 0, 0)},
        {"skipped by spring: passed at 3.00 CEST", deviceTask(2, 30), fromLocal(2026, 3, 29, 1, 0),
         utc(2026, 3, 29, 1, 0)},
        {"skipped by spring, Sundays only", fileTask(2, 30, "0000001"), fromLocal(2026, 3, 28, 12, 0),
         utc(2026, 3, 29, 1, 0)},
        {"first minute of the gap", deviceTask(2, 0), fromLocal(2026, 3, 29, 1, 59), utc(2026, 3, 29, 1, 0)},
        {"3.00 on the spring day", deviceTask(3, 0), fromLocal(2026, 3, 29, 1, 0), utc(2026, 3, 29, 1, 0)},
        {"after the gap: next day", deviceTask(2, 30), utc(2026, 3, 29, 1, 0), utc(2026, 3, 30, 0, 30)},
        {"shown twice in autumn: first showing", deviceTask(2, 30), utc(2026, 10, 24, 23, 0), utc(2026, 10, 25, 0, 30)},
        {"between the two showings", deviceTask(2, 30), utc(2026, 10, 25, 0, 45), utc(2026, 10, 26, 1, 30)},
        {"during the second showing", deviceTask(2, 30), utc(2026, 10, 25, 1, 15), utc(2026, 10, 26, 1, 30)},
        {"3.00 on the autumn day", deviceTask(3, 0), utc(2026, 10, 25, 0, 45), utc(2026, 10, 25, 2, 0)},
    };
    for (const DueCase& c : cases)
        EXPECT_EQ(shown(DueTimeCalculator().next(c.task, c.now)), shown(c.expected)) << c.name;
}

TEST_F(DueTimesTest, LastDueMinute) {
    // last is at or before now: at 21:59 it gives the previous day's 22:00, and after the second
    // autumn 02:30 it still gives the first one, at 00:30 UTC.
    const std::vector<DueCase> cases = {
        {"earlier today", m_workdays, fromLocal(2026, 3, 25, 22, 3), fromLocal(2026, 3, 25, 22, 0)},
        {"at the due minute itself", m_workdays, fromLocal(2026, 3, 25, 22, 0), fromLocal(2026, 3, 25, 22, 0)},
        {"not yet today", m_workdays, fromLocal(2026, 3, 25, 21, 59), fromLocal(2026, 3, 24, 22, 0)},
        {"over the weekend", m_workdays, fromLocal(2026, 3, 30, 10, 0), fromLocal(2026, 3, 27, 22, 0)},
        {"disabled", disabled(m_workdays), fromLocal(2026, 3, 25, 23, 0), std::nullopt},
        {"file target without days", fileTask(22, 0, "0000000"), fromLocal(2026, 3, 25, 23, 0), std::nullopt},
        {"skipped by spring: passed at 3.00 CEST", deviceTask(2, 30), fromLocal(2026, 3, 29, 4, 0),
         utc(2026, 3, 29, 1, 0)},
        {"before the spring gap", deviceTask(2, 30), fromLocal(2026, 3, 29, 1, 59), utc(2026, 3, 28, 1, 30)},
        {"during the second autumn showing", deviceTask(2, 30), utc(2026, 10, 25, 1, 15), utc(2026, 10, 25, 0, 30)},
        {"after the second autumn showing", deviceTask(2, 30), utc(2026, 10, 25, 1, 45), utc(2026, 10, 25, 0, 30)},
    };
    for (const DueCase& c : cases)
        EXPECT_EQ(shown(DueTimeCalculator().last(c.task, c.now)), shown(c.expected)) << c.name;
}

TEST_F(DueTimesTest, IsMissed) {
    struct MissedCase {
        const char* name;
        TGBAKTask task;
        TimePoint now;
        std::optional<TimePoint> lastRunStart;
        bool missed;
        std::optional<TimePoint> countedFrom = std::nullopt; // when the task was created or enabled
    };
    const TimePoint wednesday = fromLocal(2026, 3, 25, 22, 0);
    // A due minute is missed only after more than five minutes, with no run started at or after it
    // and counting begun by then. So 22:05 is not missed but 22:05:01 is, a run at 21:59 does not
    // count, and a task created at 22:01 never owed 22:00.
    const std::vector<MissedCase> cases = {
        {"five minutes late is not yet missed", m_workdays, wednesday + 5min, std::nullopt, false},
        {"more than five minutes, never run", m_workdays, wednesday + 5min + 1s, std::nullopt, true},
        {"started by the pass", m_workdays, wednesday + 6min, wednesday + 200ms, false},
        {"started by hand since", m_workdays, fromLocal(2026, 3, 26, 10, 0), fromLocal(2026, 3, 26, 8, 0), false},
        {"last run the day before", m_workdays, wednesday + 6min, wednesday - 24h, true},
        {"last run a minute before the due minute", m_workdays, fromLocal(2026, 3, 26, 10, 0), wednesday - 1min, true},
        {"weekend: Friday's run counts", m_workdays, fromLocal(2026, 3, 29, 12, 0), fromLocal(2026, 3, 27, 22, 0),
         false},
        {"weekend: Friday missed", m_workdays, fromLocal(2026, 3, 29, 12, 0), fromLocal(2026, 3, 26, 22, 0), true},
        {"disabled", disabled(m_workdays), wednesday + 6min, std::nullopt, false},
        {"no day selected", fileTask(22, 0, "0000000"), wednesday + 6min, std::nullopt, false},
        {"spring gap: due at 3.00 CEST, 4 minutes ago", deviceTask(2, 30), utc(2026, 3, 29, 1, 4), std::nullopt, false},
        {"spring gap: 6 minutes ago", deviceTask(2, 30), utc(2026, 3, 29, 1, 6), std::nullopt, true},
        {"spring gap: run at 3.00 CEST", deviceTask(2, 30), utc(2026, 3, 29, 1, 6), utc(2026, 3, 29, 1, 0, 1), false},
        {"autumn: run at the first showing", deviceTask(2, 30), utc(2026, 10, 25, 1, 45), utc(2026, 10, 25, 0, 30, 1),
         false},
        {"created a minute after its due minute", m_workdays, wednesday + 6min, std::nullopt, false, wednesday + 1min},
        {"created at its due minute", m_workdays, wednesday + 6min, std::nullopt, true, wednesday},
        {"created the day before", m_workdays, wednesday + 6min, std::nullopt, true, wednesday - 24h},
        {"enabled after the due minute, last ran days before", m_workdays, wednesday + 6min, wednesday - 72h, false,
         wednesday + 2min},
        {"enabled days ago, missed since", m_workdays, wednesday + 6min, wednesday - 72h, true, wednesday - 48h},
    };
    for (const MissedCase& c : cases)
        EXPECT_EQ(IsMissed(DueTimeCalculator().last(c.task, c.now), c.now, c.lastRunStart, c.countedFrom), c.missed)
            << c.name;
}

TEST_F(DueTimesTest, AgreeWithTheMinutePassOverBothDaylightSavingChanges) {
    // The scheduler itself, minute by minute through eight days either side of each change: the tracker hands
    // out the minutes, the pass picks the due tasks, the run's day rule decides whether it backs up.
    TaskList tasks;
    // The tasks surround the spring gap at 02:00, 02:30 and 02:59, with 01:59 and 03:00 beside it,
    // plus Sunday-only, Monday-midnight and workday file tasks; each is numbered by its position.
    for (const TGBAKTask& task :
         {deviceTask(2, 30), deviceTask(2, 0), deviceTask(2, 59), deviceTask(3, 0), deviceTask(1, 59),
          fileTask(2, 30, "0000001"), fileTask(0, 0, "1000000"), fileTask(22, 0, "1111100")})
        tasks.push_back({std::to_string(tasks.size()), task});
    const TaskSnapshot snapshot = std::make_shared<const TaskList>(tasks);

    for (const TimePoint change : {utc(2026, 3, 29, 1, 0), utc(2026, 10, 25, 1, 0)}) {
        std::map<int, std::vector<TimePoint>> backups;
        MinuteTracker tracker(TraceContext{});
        // Every minute of sixteen days goes to the tracker, whose list may hold none or several
        // local minutes for one moment.
        for (TimePoint now = change - 8 * 24h; now < change + 8 * 24h; now += 1min) {
            for (const int64_t minute : tracker.due(now)) {
                RunSchedulingPass(snapshot, LocalHourOf(minute), LocalMinuteOfHour(minute), TraceContext{},
                                  [&](int number, const TGBAKTask& task) {
                                      // The pass gets only the local hour and minute, so this
                                      // weekday check decides whether the chosen task backs up
                                      // that day.
                                      if (task.scheduledOn(toLocal(now).tm_wday))
                                          backups[number].push_back(now);
                                  });
            }
        }
        // A calculator kept across the moments, as the manager's list keeps one, answers the same.
        DueTimeCalculator kept;
        // Steps of 23 minutes from 7 seconds past a minute vary the minute and never land exactly
        // on a due one.
        for (TimePoint now = change - 24h + 7s; now < change + 24h; now += 23min) {
            for (const TaskEntry& entry : tasks) {
                const std::vector<TimePoint>& starts = backups[std::stoi(entry.number)];
                // The first recorded start after now must equal next, and the start before it must
                // equal last.
                const auto next = std::upper_bound(starts.begin(), starts.end(), now);
                // Both exist for every task, even the Sunday-only one, because recording spans
                // eight days either side of this one-day window.
                ASSERT_NE(next, starts.end());
                ASSERT_NE(next, starts.begin());
                EXPECT_EQ(shown(DueTimeCalculator().next(entry.task, now)), shown(*next)) << "task " << entry.number;
                EXPECT_EQ(shown(DueTimeCalculator().last(entry.task, now)), shown(*(next - 1)))
                    << "task " << entry.number;
                // One calculator answers many tasks and moments in turn, so nothing it keeps
                // between calls may change its answers.
                EXPECT_EQ(shown(kept.next(entry.task, now)), shown(*next)) << "task " << entry.number;
                EXPECT_EQ(shown(kept.last(entry.task, now)), shown(*(next - 1))) << "task " << entry.number;
            }
        }
    }
}

} // namespace
