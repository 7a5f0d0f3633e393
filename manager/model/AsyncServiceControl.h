#pragma once

// The manager's asynchronous control of the scheduler service over the platform's synchronous ServiceControl
// (platform/ServiceControl.h): the states and the query are the platform's; its start and stop run on a thread beside
// the window (which polls the state meanwhile), so the user-interface thread never waits for systemd or for polkit's
// password dialogue.

#include "platform/ServiceControl.h"
#include "platform/Status.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorman {

using ServiceState = ::ServiceState;

class AsyncServiceControl {
public:
    virtual ~AsyncServiceControl() = default;
    // False when no service manager runs on this machine.
    virtual bool available() const = 0;
    // True when the service is known but cannot be looked at (its registration is unreadable).
    virtual bool openFailed() const = 0;
    // The service's state; nothing when it cannot be queried.
    virtual std::optional<ServiceState> query() const = 0;
    // Asks for a start or a stop without waiting for it to happen; a failure means the request was not made.
    virtual Status start() = 0;
    virtual Status stop() = 0;
    // True while the last start or stop is still being carried out.
    virtual bool working() = 0;
    // Gives up watching a request that did not finish in time (the service manager may still carry it out).
    virtual void abandon() = 0;
};

// Watches the last start or stop from the event loop: asks for the state every interval (the window keeps painting
// and answering meanwhile) while the service stays in pending or the request is still being carried out, at most
// for bound; then stops watching the request and hands over the state last read, or nothing when a query failed.
// The hand-over comes from the event loop, never from within watch(); it goes with the watch.
class PendingWatch {
public:
    using Ended = std::function<void(std::optional<ServiceState>)>;

    explicit PendingWatch(AsyncServiceControl& service);
    void setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound);
    // Begins watching; a watch under way is given up (its hand-over never comes).
    void watch(ServiceState pending, Ended ended);
    bool active() const { return m_timer.isActive(); }

private:
    void poll();

    AsyncServiceControl& m_service;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    ServiceState m_pending = ServiceState::StartPending;
    Ended m_ended;
    std::chrono::milliseconds m_bound{90'000};
};

// systemd through the platform's SystemdServiceControl: activating = start pending, deactivating = stop pending,
// active = running, no unit file = not installed.
std::unique_ptr<AsyncServiceControl> MakeAsyncServiceControl(const SystemdSetup& setup);

} // namespace quorman
