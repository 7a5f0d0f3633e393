#pragma once

#include "core/Clock.h"
#include "core/Trace.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// A minute on the local wall-clock scale: minutes since 1970-01-01 00:00 of local date and time, so that the
// local hour and minute follow from it even across daylight-saving changes.
int64_t LocalMinuteOf(TimePoint t);
int LocalHourOf(int64_t localMinute);
int LocalMinuteOfHour(int64_t localMinute);
// Day of the week of a local minute (0 = Sunday ... 6 = Saturday).
int LocalWeekdayOf(int64_t localMinute);

// Decides which local minutes get a scheduling pass, one pass per wall-clock minute, without waiting itself:
// its host asks it whenever its wait or timer ends. It remembers the last minute it handed out. Asked again, it
// reads the local minute of the clock:
// - the next minute: that minute;
// - a later minute up to MaxClockStep minutes ahead (the clock was set forward, daylight-saving time began,
//   the machine was suspended): every minute skipped, in order, then the current one, so a task due meanwhile
//   still starts, late and once;
// - the same minute or an earlier one up to MaxClockStep minutes back (woken early, the clock was set back,
//   daylight-saving time ended): nothing until the clock is past the last minute handed out, so no minute is
//   passed twice;
// - more than MaxClockStep minutes away in either direction: the clock was corrected; the current minute, and
//   the tracker goes on from there without catching up.
// Jumps are traced when the context's trace is on.
class MinuteTracker {
public:
    static constexpr int64_t MaxClockStep = 180;

    explicit MinuteTracker(const TraceContext& context);
    // The clock says now: the local minutes (LocalMinuteOf scale) due for a pass, oldest first; empty when
    // this minute was already passed. The first call passes the current minute.
    std::vector<int64_t> due(TimePoint now);
    // Time from now until the next local minute boundary (what a timer or a wait should sleep).
    static std::chrono::milliseconds untilNextMinute(TimePoint now);

private:
    TraceContext m_context;
    std::optional<int64_t> m_last;
    bool m_behind = false;
};
