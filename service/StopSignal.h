#pragma once

#include "scheduler/MinuteLoop.h"

#include <memory>

// The service's stop request: SIGTERM (systemd's stop) or SIGINT set it. Waiting wakes at once when it comes.
// One instance at a time; it restores the previous signal handling when it goes.
class StopSignal : public Waiter {
public:
    // Installs the handlers; nullptr (with errno set) when that fails.
    static std::unique_ptr<StopSignal> Install();
    ~StopSignal() override;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool waitFor(std::chrono::milliseconds duration) override;
    bool stopRequested() const override;

private:
    StopSignal() = default;
    bool m_installed = false;
};
