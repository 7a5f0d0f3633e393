#include "MinuteLoop.h"

MinuteLoop::MinuteLoop(const Clock& clock, Waiter& waiter, Pass pass, bool trace)
    : m_clock(clock), m_waiter(waiter), m_pass(std::move(pass)), m_tracker(trace) {}

void MinuteLoop::run() {
    if (!passDueMinutes())
        return;
    while (m_waiter.waitFor(MinuteTracker::untilNextMinute(m_clock.now()))) {
        if (!passDueMinutes())
            return;
    }
}

bool MinuteLoop::passDueMinutes() {
    for (const int64_t minute : m_tracker.due(m_clock.now())) {
        if (m_waiter.stopRequested())
            return false;
        m_pass(LocalHourOf(minute), LocalMinuteOfHour(minute));
    }
    return !m_waiter.stopRequested();
}
