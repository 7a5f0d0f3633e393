/*
 * Turns SIGTERM, SIGINT and, on request, SIGHUP into a latched stop request read from a signal
 * pipe. Callers can sleep until a duration passes, a wall-clock moment comes or the stop arrives;
 * both waits return false once a stop is seen.
 */
#include "StopSignal.h"

#include <csignal>
#include <poll.h>

std::unique_ptr<StopSignal> StopSignal::Install(HangUp hangUp, const Clock& clock) {
    std::unique_ptr<SignalPipe> signals = hangUp == HangUp::Stop ? SignalPipe::Install({SIGTERM, SIGINT, SIGHUP})
                                                                 : SignalPipe::Install({SIGTERM, SIGINT}, {SIGHUP});
    if (!signals)
        return nullptr;
    return std::unique_ptr<StopSignal>(new StopSignal(std::move(signals), clock));
}

StopSignal::StopSignal(std::unique_ptr<SignalPipe> signals, const Clock& clock)
    : m_signals(std::move(signals)), m_clock(clock) {}

bool StopSignal::waitFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stopRequested()) {
        // Rounded up, so a remainder below a millisecond still waits. poll is capped at 60
        // seconds, and the loop rechecks after every wake, whether from a signal byte or a
        // time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd wake{m_signals->readEnd(), POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    }
    return false;
}

bool StopSignal::waitUntil(TimePoint, TimePoint deadline) {
    while (!stopRequested()) {
        if (m_timer.waitUntil(m_clock.systemTimeAt(deadline), m_signals->readEnd()) == MinuteTimer::Wake::Moment)
            return !stopRequested();
    }
    return false;
}

bool StopSignal::stopRequested() const {
    // Every signal the pipe carries asks for the stop (an ignored hang-up never reaches it).
    if (!m_signals->take().empty())
        m_stopRequested = true;
    return m_stopRequested;
}
