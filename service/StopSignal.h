#pragma once

#include "core/Clock.h"
#include "platform/MinuteTimer.h"
#include "platform/SignalPipe.h"
#include "scheduler/MinuteLoop.h"

#include <atomic>
#include <memory>

// What a hang-up signal (SIGHUP) means to the program.
enum class HangUp {
    // A command run from a terminal: the terminal went away, which asks the command to stop like an interrupt.
    Stop,
    // The service has no terminal; a stray SIGHUP (the daemons' reload convention) must not end backups in
    // progress. The configuration is read at start only, so there is nothing to reload.
    Ignore,
};

// The program's stop request: SIGTERM (systemd's stop), SIGINT and, by choice, SIGHUP set it, through the
// platform's signal pipe. Waiting wakes at once when it comes. One instance at a time; it restores the previous
// signal handling when it goes. Programs started meanwhile get the default handling of every signal back
// (platform/Process).
class StopSignal : public Waiter {
public:
    // Installs the handlers; nullptr (with errno set) when that fails. Waits until a time of clock, which runs
    // with the system clock (the program's clock, or a test's offset from it).
    static std::unique_ptr<StopSignal> Install(HangUp hangUp, const Clock& clock = appClock());
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool waitFor(std::chrono::milliseconds duration) override;
    // Wakes on the deadline itself (platform/MinuteTimer), and at once when the system clock is set.
    bool waitUntil(TimePoint now, TimePoint deadline) override;
    bool stopRequested() const override;

private:
    StopSignal(std::unique_ptr<SignalPipe> signals, const Clock& clock);

    std::unique_ptr<SignalPipe> m_signals;
    const Clock& m_clock;
    MinuteTimer m_timer;
    mutable std::atomic<bool> m_stopRequested{false};
};
