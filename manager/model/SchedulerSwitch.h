#pragma once

#include "AsyncServiceControl.h"

#include "core/SchedulerOptions.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class SchedulerTimer;

// Starts, stops and watches the scheduler, in the manager's own timer or as the service, and keeps the running
// flag that the window shows. What needs the user (loading the tasks with their notice, the options check,
// error boxes) comes in as hooks, so the rules run without a window.
class SchedulerSwitch : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> readTasks;    // the task list loaded, not silently
        std::function<bool()> checkOptions; // the scheduler options check
        std::function<void(const QString&)> error;
    };

    SchedulerSwitch(const SchedulerOptions& options, SchedulerTimer& timer, quorman::AsyncServiceControl& service,
                    Hooks hooks, QObject* parent = nullptr);

    // forceStop: stop whatever the state, never start. service: act on the service instead of the timer.
    // queryOnly (with service): read the service's state and show it. Otherwise toggles. A request that comes
    // while an earlier one waits for the service is ignored, unless it comes from the hooks of a start.
    void switchScheduler(bool forceStop, bool service, bool queryOnly);
    bool running() const { return m_running; }
    bool busy() const { return m_busy; }

    // How often a pending service is asked again, and how long it may stay pending.
    void setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound);

signals:
    // After every switch: the display shows running.
    void displayRefresh(bool running);

private:
    void switchTimer(bool forceStop);
    void switchService(bool forceStop, bool queryOnly);
    void stopService(quorman::ServiceState state);
    void startService();
    // The tasks loaded and the options check passed, with the hooks allowed to switch the scheduler themselves.
    bool startAllowed();
    // Polls while the service stays in pending; the state last read, or nothing when a query failed.
    std::optional<quorman::ServiceState> waitWhile(quorman::ServiceState pending);
    void fail(const char* trace, const char* message);
    void trace(const char* message) const;

    const SchedulerOptions& m_options;
    SchedulerTimer& m_timer;
    quorman::AsyncServiceControl& m_service;
    Hooks m_hooks;
    bool m_running = false;
    bool m_busy = false;
    bool m_inHooks = false;
    std::chrono::milliseconds m_pollInterval{1000};
    std::chrono::milliseconds m_pendingBound{90'000};
};
