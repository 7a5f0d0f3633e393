#pragma once

#include "core/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>

// How the minute loop waits between passes; the service waits on its stop signal, tests move a clock.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits for the duration, or less once a stop has been requested. Returns false when a stop was requested.
    virtual bool waitFor(std::chrono::milliseconds duration) = 0;
    virtual bool stopRequested() const = 0;
};

// A minute on the local wall-clock scale: minutes since 1970-01-01 00:00 of local date and time, so that the
// local hour and minute follow from it even across daylight-saving changes.
int64_t LocalMinuteOf(TimePoint t);
int LocalHourOf(int64_t localMinute);
int LocalMinuteOfHour(int64_t localMinute);

// Runs one scheduling pass per local wall-clock minute until a stop is requested: the first pass at once for
// the current minute, then one right after each minute boundary. Every pass is handed the hour and minute it
// stands for, which is the minute the clock shows except while catching up.
//
// The loop remembers the last minute it passed. After each wait it reads the clock again:
// - the next minute: one pass;
// - a later minute up to MaxClockStep minutes ahead (the clock was set forward, daylight-saving time began,
//   the machine was suspended): one pass for every minute skipped, in order, then one for the current minute,
//   so a task due meanwhile still starts, late and once;
// - the same minute or an earlier one up to MaxClockStep minutes back (the clock was set back, daylight-saving
//   time ended): no pass until the clock is past the last passed minute, so no minute is passed twice;
// - more than MaxClockStep minutes away in either direction: the clock was corrected; the loop passes the
//   current minute and goes on from there, without catching up.
// Jumps are traced. No pass starts once a stop has been requested.
class MinuteLoop {
public:
    using Pass = std::function<void(int hour, int minute)>;
    static constexpr int64_t MaxClockStep = 180;

    MinuteLoop(const Clock& clock, Waiter& waiter, Pass pass, bool trace);
    void run();

private:
    void passMinute(int64_t localMinute);
    // Passes what is due after a wake-up at current; false when a stop cut the catching up short.
    bool advanceTo(int64_t current);
    std::chrono::milliseconds untilNextBoundary() const;

    const Clock& m_clock;
    Waiter& m_waiter;
    Pass m_pass;
    bool m_trace;
    int64_t m_last = 0;
    bool m_behind = false;
};
