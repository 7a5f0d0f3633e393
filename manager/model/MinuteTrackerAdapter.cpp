/*
 * Turns clock readings into the local minutes due for scheduling passes, remembering the last
 * minute handed out.
 */
#include "MinuteTrackerAdapter.h"

#include "scheduler/MinuteLoop.h"

namespace quorman {

MinuteTracker::MinuteTracker(TimePoint start) : m_last(LocalMinuteOf(start)) {}

std::vector<int64_t> MinuteTracker::due(TimePoint now) {
    const int64_t current = LocalMinuteOf(now);
    const int64_t step = current - m_last;
    std::vector<int64_t> minutes;
    // Beyond MaxClockStep either way only the current minute is due; a small step back yields
    // none.
    if (step > MinuteLoop::MaxClockStep || step < -MinuteLoop::MaxClockStep) {
        minutes.push_back(current);
    } else {
        for (int64_t minute = m_last + 1; minute <= current; ++minute)
            minutes.push_back(minute);
    }
    if (!minutes.empty())
        m_last = current;
    return minutes;
}

std::chrono::milliseconds MinuteTracker::untilNextMinute(TimePoint now) {
    using namespace std::chrono;
    const int64_t sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Kept in 0..59999 before the epoch too: -1 ms is 59999 in, so 1 ms remains.
    const int64_t intoMinute = ((sinceEpoch % 60'000) + 60'000) % 60'000;
    return milliseconds(60'000 - intoMinute);
}

} // namespace quorman
