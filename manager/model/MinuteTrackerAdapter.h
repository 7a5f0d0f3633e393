#pragma once

// Which local minutes are due for a scheduling pass, with the shape of the scheduler's shared minute tracker,
// so moving to it changes only this file and its source.

#include "core/Clock.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace quorman {

class MinuteTracker {
public:
    // The minute of start counts as passed: a task due in the minute the scheduler starts waits for its next day.
    explicit MinuteTracker(TimePoint start);

    // The local minutes (LocalMinuteOf scale) not passed yet up to now, oldest first: one after a minute
    // boundary, each skipped minute after the clock went forward (up to MaxClockStep), none while the clock is
    // back behind the last passed minute, and only the current one after a jump beyond MaxClockStep.
    std::vector<int64_t> due(TimePoint now);
    // Time from now to the next local minute boundary (never zero).
    static std::chrono::milliseconds untilNextMinute(TimePoint now);

private:
    int64_t m_last;
};

} // namespace quorman
