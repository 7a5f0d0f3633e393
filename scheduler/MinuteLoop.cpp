#include "MinuteLoop.h"

MinuteLoop::MinuteLoop(const Clock& clock, Waiter& waiter, Pass pass, const TraceContext& context)
    : m_clock(clock), m_waiter(waiter), m_pass(std::move(pass)), m_tracker(context) {}

void MinuteLoop::run() {
    if (!passDueMinutes())
        return;
    for (;;) {
        // Every zone in use today is a whole number of minutes off UTC: local and UTC minutes begin together.
        const TimePoint now = m_clock.now();
        const TimePoint nextMinute = std::chrono::floor<std::chrono::minutes>(now) + std::chrono::minutes(1);
        if (!m_waiter.waitUntil(now, nextMinute) || !passDueMinutes())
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
