#include "DueTimes.h"

#include "MinuteTracker.h"
#include "SchedulingPass.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace {

using std::chrono::minutes;

constexpr int64_t MinutesPerDay = 24 * 60;
// Days looked at from today on, forward or back: every day of the week twice.
constexpr int64_t DaysLookedAt = 15;

int64_t floorDiv(int64_t value, int64_t divisor) {
    const int64_t rest = value % divisor;
    return (value - (rest < 0 ? rest + divisor : rest)) / divisor;
}

TimePoint atUtcMinute(int64_t utcMinute) {
    return TimePoint(minutes(utcMinute));
}

int64_t offsetAt(int64_t utcMinute) {
    return LocalMinuteOf(atUtcMinute(utcMinute)) - utcMinute;
}

// The first UTC minute whose local minute is localMinute or later. Within a day either side of it the offset
// from UTC changes at most once (true of every zone's rules).
int64_t firstUtcMinuteReaching(int64_t localMinute) {
    const int64_t guess = localMinute - offsetAt(localMinute);
    int64_t before = guess - MinutesPerDay;
    int64_t after = guess + MinutesPerDay;
    const int64_t offsetBefore = offsetAt(before);
    const int64_t offsetAfter = offsetAt(after);
    if (offsetBefore == offsetAfter)
        return localMinute - offsetBefore;
    while (after - before > 1) {
        const int64_t middle = before + (after - before) / 2;
        (offsetAt(middle) == offsetBefore ? before : after) = middle;
    }
    // after is the first minute of the new offset. Before it the local minutes rise one by one; from it on too,
    // after a gap (clock set forward) or a repeat (clock set back).
    if (localMinute - offsetBefore < after)
        return localMinute - offsetBefore;
    return std::max(after, localMinute - offsetAfter);
}

// The instant at which the minute tracker hands localMinute to a pass: the first minute the clock reaches it,
// catching up when the clock skipped it; nothing when a step beyond the tracker's bound skipped it.
std::optional<TimePoint> passOf(int64_t localMinute) {
    const int64_t utcMinute = firstUtcMinuteReaching(localMinute);
    MinuteTracker tracker(TraceContext{});
    std::ignore = tracker.due(atUtcMinute(utcMinute - 1));
    const std::vector<int64_t> due = tracker.due(atUtcMinute(utcMinute));
    if (std::find(due.begin(), due.end(), localMinute) == due.end())
        return std::nullopt;
    return atUtcMinute(utcMinute);
}

int64_t dueMinuteOn(const TGBAKTask& task, int64_t localDay) {
    return localDay * MinutesPerDay + static_cast<int64_t>(task.Time) * 60 + task.Minute;
}

// The pass tests the same hour and minute every day: a task it never starts is not looked for day by day.
bool everDue(const TGBAKTask& task) {
    const int64_t minute = dueMinuteOn(task, 0);
    return IsDueAt(task, LocalHourOf(minute), LocalMinuteOfHour(minute));
}

} // namespace

// The instant of the backup for the due minute of a local day, when the pass starts a run that backs up.
std::optional<TimePoint> DueTimeCalculator::backupOn(const TGBAKTask& task, int64_t localDay) {
    const int64_t localMinute = dueMinuteOn(task, localDay);
    auto known = m_passes.find(localMinute);
    if (known == m_passes.end()) {
        Pass pass{passOf(localMinute)};
        if (pass.at)
            pass.weekday = LocalWeekdayOf(LocalMinuteOf(*pass.at));
        known = m_passes.emplace(localMinute, pass).first;
    }
    const Pass& pass = known->second;
    if (!pass.at || !task.scheduledOn(pass.weekday))
        return std::nullopt;
    return pass.at;
}

int64_t DueTimeCalculator::localDayOf(TimePoint now) {
    if (!m_day || m_day->first != now) {
        const int64_t day = floorDiv(LocalMinuteOf(now), MinutesPerDay);
        if (m_day && m_day->second != day)
            m_passes.clear();
        m_day = {now, day};
    }
    return m_day->second;
}

std::optional<TimePoint> DueTimeCalculator::next(const TGBAKTask& task, TimePoint now) {
    if (!everDue(task))
        return std::nullopt;
    const int64_t today = localDayOf(now);
    for (int64_t day = today - 1; day <= today + DaysLookedAt; ++day) {
        if (const std::optional<TimePoint> backup = backupOn(task, day); backup && *backup > now)
            return backup;
    }
    return std::nullopt;
}

std::optional<TimePoint> DueTimeCalculator::last(const TGBAKTask& task, TimePoint now) {
    if (!everDue(task))
        return std::nullopt;
    const int64_t today = localDayOf(now);
    for (int64_t day = today + 1; day >= today - DaysLookedAt; --day) {
        if (const std::optional<TimePoint> backup = backupOn(task, day); backup && *backup <= now)
            return backup;
    }
    return std::nullopt;
}

bool IsMissed(std::optional<TimePoint> lastDue, TimePoint now, std::optional<TimePoint> lastRunStart,
              std::optional<TimePoint> countedFrom) {
    if (!lastDue || now - *lastDue <= MissedAfter)
        return false;
    if (countedFrom && *lastDue < *countedFrom)
        return false;
    return !lastRunStart || *lastRunStart < *lastDue;
}
