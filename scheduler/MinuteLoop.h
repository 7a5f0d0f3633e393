#pragma once

#include "MinuteTracker.h"

#include <chrono>
#include <cstdint>
#include <functional>

// How the minute loop waits between passes; the service waits on its stop signal, tests move a clock.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits for the duration, or less once a stop has been requested. Returns false when a stop was requested.
    virtual bool waitFor(std::chrono::milliseconds duration) = 0;
    // Waits until the wall clock that said now reaches deadline (the next minute), or less once a stop has been
    // requested or the clock was set. Returns false when a stop was requested. By default a waitFor of the time
    // between them.
    virtual bool waitUntil(TimePoint now, TimePoint deadline) {
        return waitFor(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    virtual bool stopRequested() const = 0;
};

// Runs one scheduling pass per local wall-clock minute until a stop is requested: the first pass at once for
// the current minute, then one right after each minute boundary, as a MinuteTracker decides (catching up
// minutes skipped by a clock set forward, passing no minute twice after one set back). Every pass is handed the
// hour and minute it stands for, which is the minute the clock shows except while catching up. No pass starts
// once a stop has been requested.
class MinuteLoop {
public:
    using Pass = std::function<void(int hour, int minute)>;
    static constexpr int64_t MaxClockStep = MinuteTracker::MaxClockStep;

    MinuteLoop(const Clock& clock, Waiter& waiter, Pass pass, const TraceContext& context);
    void run();

private:
    // Passes what the tracker finds due now; false when a stop cut the passes short.
    bool passDueMinutes();

    const Clock& m_clock;
    Waiter& m_waiter;
    Pass m_pass;
    MinuteTracker m_tracker;
};
