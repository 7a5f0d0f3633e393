#pragma once

#include "AsyncServiceControl.h"

#include "core/SchedulerOptions.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class SchedulerTimer;

// Starts, stops and watches the scheduler, in the manager's own timer or as the service, and keeps the running
// flag that the window shows. What needs the user (loading the tasks with their notice, the options check,
// error boxes) comes in as hooks, so the rules run without a window.
//
// A start or a stop of the service is asked for and then watched from the event loop: switchScheduler returns at
// once and the end comes as displayRefresh. Meanwhile the switch is pending. A request that comes while it is
// pending is remembered and carried out when the pending one has ended:
// - a toggle is taken as the user saw it when asking: a start while the scheduler showed stopped, a stop while it
//   showed running;
// - a stop always wins over a start; otherwise the latest request wins;
// - a query only shows the state, which every request does: it never displaces a start or a stop.
// A remembered start finds the scheduler running when it comes to it and only shows it; so does a remembered stop
// that finds it stopped.
class SchedulerSwitch : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> readTasks;    // the task list loaded, not silently
        std::function<bool()> checkOptions; // the scheduler options check
        std::function<void(const QString&)> error;
    };
    // What the switch waits for.
    enum class Phase { Idle, Starting, Stopping };

    SchedulerSwitch(const SchedulerOptions& options, SchedulerTimer& timer, quorman::AsyncServiceControl& service,
                    Hooks hooks, QObject* parent = nullptr);

    // forceStop: stop whatever the state, never start. service: act on the service instead of the timer.
    // queryOnly (with service): read the service's state and show it. Otherwise toggles. The options check may open
    // the options dialog, whose OK moves the scheduler itself: a request from within the hooks finds the switch
    // idle and is carried out.
    void switchScheduler(bool forceStop, bool service, bool queryOnly);
    bool running() const { return m_running; }
    // True while a start or a stop of the service is being waited for.
    bool pending() const { return m_phase != Phase::Idle; }
    Phase phase() const { return m_phase; }
    // Runs next once nothing is pending: at once when nothing is, otherwise after the end of the last request
    // (remembered ones included). Nothing runs when context has gone by then.
    void whenSettled(QObject* context, std::function<void()> next);

    // How often a pending service is asked again, and how long it may stay pending.
    void setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound);

signals:
    // After every switch: the display shows running.
    void displayRefresh(bool running);
    // The switch began or ended waiting for the service.
    void pendingChanged(bool pending);

private:
    enum class Kind { Toggle, Start, Stop, Query };
    struct Request {
        Kind kind;
        bool service;
    };

    void carryOut(Request request);
    void remember(Request request);
    // The end of a request: the display, then the remembered request, then the news that nothing is pending.
    void ended();
    void tellPending();
    void switchTimer(Kind kind);
    void switchService(Kind kind);
    void stopService(quorman::ServiceState state);
    void startService();
    void serviceStopped(std::optional<quorman::ServiceState> state);
    void serviceStarted(std::optional<quorman::ServiceState> state);
    // The tasks loaded and the options check passed.
    bool startAllowed();
    void fail(const char* trace, const char* message);
    void trace(const char* message) const;

    const SchedulerOptions& m_options;
    SchedulerTimer& m_timer;
    quorman::AsyncServiceControl& m_service;
    Hooks m_hooks;
    quorman::PendingWatch m_watch;
    bool m_running = false;
    Phase m_phase = Phase::Idle;
    // What the display last heard: pendingChanged tells only changes.
    bool m_toldPending = false;
    std::optional<Request> m_next;
};
