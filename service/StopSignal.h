#pragma once

#include "platform/UniqueFd.h"
#include "scheduler/MinuteLoop.h"

#include <memory>

// What a hang-up signal (SIGHUP) means to the program.
enum class HangUp {
    // A command run from a terminal: the terminal went away, which asks the command to stop like an interrupt.
    Stop,
    // The service has no terminal; a stray SIGHUP (the daemons' reload convention) must not end backups in
    // progress. The configuration is read at start only, so there is nothing to reload.
    Ignore,
};

// The program's stop request: SIGTERM (systemd's stop), SIGINT and, by choice, SIGHUP set it. Waiting wakes at
// once when it comes. One instance at a time; it restores the previous signal handling when it goes.
// Programs started meanwhile get the default handling of every signal back (platform/Process).
class StopSignal : public Waiter {
public:
    // Installs the handlers; nullptr (with errno set) when that fails.
    static std::unique_ptr<StopSignal> Install(HangUp hangUp);
    ~StopSignal() override;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool waitFor(std::chrono::milliseconds duration) override;
    // Wakes on the deadline itself: an absolute timer on the system clock, which a long poll() would overshoot
    // by its slack (a tenth of a per cent: 60 ms on a minute). It also wakes at once when the clock is set.
    bool waitUntil(TimePoint now, TimePoint deadline) override;
    bool stopRequested() const override;

private:
    StopSignal() = default;
    bool m_installed = false;
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    UniqueFd m_timer; // timerfd on CLOCK_REALTIME; none when it could not be made (waitFor is used then)
};
