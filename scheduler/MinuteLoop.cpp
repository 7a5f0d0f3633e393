#include "MinuteLoop.h"

#include "core/Trace.h"

#include <ctime>
#include <string>
#include <tuple>

namespace {

constexpr int64_t MinutesPerDay = 24 * 60;

int64_t floorMod(int64_t value, int64_t divisor) {
    const int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

int64_t floorDiv(int64_t value, int64_t divisor) {
    return (value - floorMod(value, divisor)) / divisor;
}

} // namespace

int64_t LocalMinuteOf(TimePoint t) {
    std::tm local = toLocal(t);
    return floorDiv(static_cast<int64_t>(timegm(&local)), 60);
}

int LocalHourOf(int64_t localMinute) {
    return static_cast<int>(floorMod(localMinute, MinutesPerDay) / 60);
}

int LocalMinuteOfHour(int64_t localMinute) {
    return static_cast<int>(floorMod(localMinute, 60));
}

MinuteLoop::MinuteLoop(const Clock& clock, Waiter& waiter, Pass pass, bool trace)
    : m_clock(clock), m_waiter(waiter), m_pass(std::move(pass)), m_trace(trace) {}

void MinuteLoop::run() {
    if (m_waiter.stopRequested())
        return;
    passMinute(LocalMinuteOf(m_clock.now()));
    while (m_waiter.waitFor(untilNextBoundary())) {
        if (!advanceTo(LocalMinuteOf(m_clock.now())))
            return;
    }
}

void MinuteLoop::passMinute(int64_t localMinute) {
    m_last = localMinute;
    m_pass(LocalHourOf(localMinute), LocalMinuteOfHour(localMinute));
}

bool MinuteLoop::advanceTo(int64_t current) {
    const int64_t step = current - m_last;
    if (step == 1) {
        m_behind = false;
        passMinute(current);
        return true;
    }
    if (step > MaxClockStep || step < -MaxClockStep) {
        std::ignore = WriteTrace(m_trace, "Clock moved by " + std::to_string(step) +
                                              " minutes. Checking tasks from the new time on.");
        m_behind = false;
        passMinute(current);
        return true;
    }
    if (step <= 0) {
        // Woken early, or the clock went back: wait until it is past the last passed minute again.
        if (step < 0 && !m_behind)
            std::ignore = WriteTrace(m_trace, "Clock moved back. Minutes already checked are not checked again.");
        m_behind = step < 0;
        return true;
    }
    std::ignore = WriteTrace(m_trace, "Clock moved forward " + std::to_string(step - 1) +
                                          " minutes. Checking the minutes skipped.");
    m_behind = false;
    for (int64_t minute = m_last + 1; minute <= current; ++minute) {
        if (m_waiter.stopRequested())
            return false;
        passMinute(minute);
    }
    return true;
}

std::chrono::milliseconds MinuteLoop::untilNextBoundary() const {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(m_clock.now().time_since_epoch());
    const milliseconds intoMinute = milliseconds(floorMod(sinceEpoch.count(), 60'000));
    return minutes(1) - intoMinute;
}
