/*
 * Maps time points onto a count of local wall-clock minutes and decides which of those minutes get
 * a scheduling pass. LocalMinuteOf turns the local calendar fields back into seconds as if they
 * were UTC, so the count follows the local calendar. The hour, minute-of-hour and weekday helpers
 * derive from that count with floor arithmetic, so negative counts still land in range.
 * MinuteTracker::due compares each reading with the last minute it handed out, and keeps one flag
 * so that a clock standing behind is traced once, not on every wake.
 */
#include "MinuteTracker.h"

#include "core/Trace.h"

#include <ctime>
#include <string>
#include <tuple>

namespace {

constexpr int64_t MinutesPerDay = 24 * 60;

// C++ % truncates toward zero, so -1 % 60 is -1; adding the divisor gives 59, which keeps the
// result in [0, divisor) for a positive divisor.
int64_t floorMod(int64_t value, int64_t divisor) {
    const int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// Subtracting the floor remainder first makes the division exact: -1 minute gives (-1 - 59) / 60 =
// -1, where truncating division would give 0.
int64_t floorDiv(int64_t value, int64_t divisor) {
    return (value - floorMod(value, divisor)) / divisor;
}

} // namespace

// timegm reads the local fields as UTC, so the result counts seconds of the local calendar, not
// elapsed seconds; across a daylight-saving change it jumps or repeats.
int64_t LocalMinuteOf(TimePoint t) {
    std::tm local = toLocal(t);
    return floorDiv(static_cast<int64_t>(timegm(&local)), 60);
}

// Example: 2000 gives floorMod 560, so hour 9; LocalMinuteOfHour gives 20.
int LocalHourOf(int64_t localMinute) {
    return static_cast<int>(floorMod(localMinute, MinutesPerDay) / 60);
}

int LocalMinuteOfHour(int64_t localMinute) {
    return static_cast<int>(floorMod(localMinute, 60));
}

int LocalWeekdayOf(int64_t localMinute) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(floorMod(floorDiv(localMinute, MinutesPerDay) + 4, 7));
}

MinuteTracker::MinuteTracker(const TraceContext& context) : m_context(context) {}

std::vector<int64_t> MinuteTracker::due(TimePoint now) {
    const int64_t current = LocalMinuteOf(now);
    if (!m_last) {
        m_last = current;
        return {current};
    }
    // A positive step is the number of minutes since the last one handed out; 1 is the normal
    // case.
    const int64_t step = current - *m_last;
    if (step <= 0 && step >= -MaxClockStep) {
        // Woken early, or the clock went back: nothing until it is past the last passed minute again.
        if (step < 0 && !m_behind)
            std::ignore =
                WriteTrace(m_context.trace, "Clock moved back. Minutes already checked are not checked again.");
        // The flag stays set while the clock remains behind, so the trace above is written once
        // per episode; a step of 0 clears it.
        m_behind = step < 0;
        return {};
    }
    m_behind = false;
    std::vector<int64_t> minutes;
    if (step > MaxClockStep || step < -MaxClockStep) {
        std::ignore = WriteTrace(m_context.trace, "Clock moved by " + std::to_string(step) +
                                                      " minutes. Checking tasks from the new time on.");
        minutes.push_back(current);
    } else {
        if (step > 1)
            std::ignore = WriteTrace(m_context.trace, "Clock moved forward " + std::to_string(step - 1) +
                                                          " minutes. Checking the minutes skipped.");
        // Example: last 1000, current 1003 gives 1001, 1002 and 1003, traced as 2 minutes skipped.
        for (int64_t minute = *m_last + 1; minute <= current; ++minute)
            minutes.push_back(minute);
    }
    // m_last also moves on a large jump back, so after a correction the tracker counts on from the
    // new time.
    m_last = current;
    return minutes;
}

std::chrono::milliseconds MinuteTracker::untilNextMinute(TimePoint now) {
    using namespace std::chrono;
    // Every zone in use today is a whole number of minutes off UTC: local and UTC minutes begin together.
    const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch());
    // Example: 12 345 ms past a minute gives 60 000 - 12 345 = 47 655 ms; exactly on a boundary
    // gives a full minute, never zero.
    return minutes(1) - milliseconds(floorMod(sinceEpoch.count(), 60'000));
}
