#pragma once

#include "platform/UniqueFd.h"

#include <chrono>

// Waits until the system clock reaches a moment (the next minute boundary) or a descriptor becomes readable (a
// stop's signal pipe), whichever comes first. The moment is an absolute timer on CLOCK_REALTIME (timerfd): it ends
// on the moment itself, which a poll() time-out would overshoot by its slack (a tenth of a per cent: 60 ms on a
// minute), and it ends at once when the system clock is set, so that the caller looks at the clock again. Without
// a timer (none could be made, or a moment before 1970) the wait is a poll() time-out on the steady clock.
class MinuteTimer {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    enum class Wake {
        Moment,   // the moment came, or the system clock was set
        Readable, // the descriptor became readable first
    };

    MinuteTimer();
    MinuteTimer(const MinuteTimer&) = delete;
    MinuteTimer& operator=(const MinuteTimer&) = delete;

    Wake waitUntil(TimePoint moment, int wakeFd);

private:
    Wake pollUntil(TimePoint moment, int wakeFd);

    UniqueFd m_timer;
};
