/*
 * Carries out scheduler requests either on the in-process timer or on the service, which is
 * started or stopped and then watched from the event loop. switchScheduler classifies a request
 * and carries it out, or remembers it while a service change is pending. ended() then shows the
 * result, runs the remembered request and announces when nothing is pending. m_phase alone marks
 * pending: it is set before watching and reset to Idle before ended() runs.
 */
#include "SchedulerSwitch.h"

#include "SchedulerTimer.h"

#include "core/Trace.h"

#include <memory>
#include <tuple>
#include <utility>

using quorman::ServiceState;

SchedulerSwitch::SchedulerSwitch(const SchedulerOptions& options, SchedulerTimer& timer,
                                 quorman::AsyncServiceControl& service, Hooks hooks, QObject* parent)
    : QObject(parent), m_options(options), m_timer(timer), m_service(service), m_hooks(std::move(hooks)),
      m_watch(service) {}

void SchedulerSwitch::setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound) {
    m_watch.setPolling(interval, bound);
}

void SchedulerSwitch::switchScheduler(bool forceStop, bool service, bool queryOnly) {
    // queryOnly counts only with service and beats forceStop: (true, true, true) is a Query, while
    // (true, false, true) is a Stop.
    Kind kind = Kind::Toggle;
    if (service && queryOnly)
        kind = Kind::Query;
    else if (forceStop)
        kind = Kind::Stop;
    const Request request{kind, service};
    if (pending())
        return remember(request);
    carryOut(request);
    // A service start or stop leaves the switch pending; its end comes later through ended(), so
    // only the pending news is given now.
    if (pending())
        tellPending();
    else
        ended();
}

void SchedulerSwitch::remember(Request request) {
    // What the user saw when asking decides what a toggle asked for.
    if (request.kind == Kind::Toggle)
        request.kind = m_running ? Kind::Stop : Kind::Start;
    // A query never replaces a remembered request, and a remembered stop is replaced only by
    // another stop; a query with nothing remembered is kept.
    if (m_next && (request.kind == Kind::Query || (m_next->kind == Kind::Stop && request.kind != Kind::Stop)))
        return;
    m_next = request;
}

void SchedulerSwitch::carryOut(Request request) {
    if (request.service)
        switchService(request.kind);
    else
        switchTimer(request.kind);
}

void SchedulerSwitch::ended() {
    emit displayRefresh(m_running);
    while (!pending() && m_next) {
        // m_next is emptied before the request runs, so one remembered while it runs survives for
        // the next turn; a request that goes pending refreshes the display at its own end.
        carryOut(*std::exchange(m_next, std::nullopt));
        if (!pending())
            emit displayRefresh(m_running);
    }
    tellPending();
}

void SchedulerSwitch::tellPending() {
    if (m_toldPending == pending())
        return;
    m_toldPending = pending();
    emit pendingChanged(m_toldPending);
}

void SchedulerSwitch::whenSettled(QObject* context, std::function<void()> next) {
    if (!pending())
        return next();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(this, &SchedulerSwitch::pendingChanged, context, [connection, next = std::move(next)](bool pending) {
            if (pending)
                return;
            // next is copied out first because disconnecting destroys the lambda that holds it;
            // the shared connection lets the lambda disconnect itself, so it runs only once.
            const std::function<void()> run = next;
            QObject::disconnect(*connection);
            run();
        });
}

bool SchedulerSwitch::startAllowed() {
    // The options check runs only when the tasks loaded.
    return m_hooks.readTasks() && m_hooks.checkOptions();
}

void SchedulerSwitch::switchTimer(Kind kind) {
    if (kind == Kind::Start && m_running)
        return;
    // A Toggle while running, or any Stop, stops the timer, even one already stopped.
    if (m_running || kind == Kind::Stop) {
        m_timer.stop();
        m_running = false;
        trace("Stopping scheduler.");
        return;
    }
    if (!startAllowed())
        return;
    // A request from within the hooks that waits for the service goes first.
    if (pending())
        return remember({Kind::Start, false});
    m_timer.start(TraceContext{m_options.Trace});
    m_running = true;
    trace("Starting scheduler.");
}

void SchedulerSwitch::switchService(Kind kind) {
    // old is what the display showed, compared below with the state just read.
    const bool old = m_running;
    trace("Trying to interrogate service manager.");
    if (!m_service.available())
        return fail("Scheduler service not installed.", "Quorvel service is not installed.");
    trace("Trying to open scheduler service.");
    if (m_service.openFailed())
        return fail("Can't open scheduler service.", "Error opening Quorvel service.");
    // systemd opens and queries a unit in one call: a missing unit is a failure to open, as the trace tells it.
    const std::optional<ServiceState> state = m_service.query();
    if (state == ServiceState::NotInstalled)
        return fail("Scheduler service not installed.", "Quorvel service is not installed.");
    trace("Trying to interrogate scheduler service.");
    if (!state)
        return fail("Can't interrogate scheduler service.", "Error interrogating Quorvel service.");
    m_running = *state == ServiceState::StartPending || *state == ServiceState::Running;
    trace(m_running ? "Reading scheduler service status: Started." : "Reading scheduler service status: Stopped.");
    // A service that changed state without the manager is only shown; the next command acts on it.
    if (kind == Kind::Query || (m_running != old && kind != Kind::Stop))
        return;
    // Reached only when the state matches what was shown, or for a Stop. Example: shown stopped
    // but found Running, a toggle returned above and only shows running, while a Stop goes on to
    // stop it.
    if (m_running && kind == Kind::Start)
        return;
    if (m_running || kind == Kind::Stop)
        stopService(*state);
    else
        startService();
}

void SchedulerSwitch::stopService(ServiceState state) {
    // A service already stopping or stopped needs no command, so a Stop then ends here without
    // going pending.
    if (state == ServiceState::StopPending || state == ServiceState::Stopped)
        return;
    trace("Trying to stop scheduler service.");
    if (!m_service.stop())
        return fail("Can't stop scheduler service.", "Quorvel service stop fail.");
    m_phase = Phase::Stopping;
    m_watch.watch(ServiceState::StopPending, [this](std::optional<ServiceState> reached) { serviceStopped(reached); });
}

void SchedulerSwitch::serviceStopped(std::optional<ServiceState> state) {
    // Any other state reached is reported as a failure and leaves m_running unchanged; the phase
    // goes Idle before ended() so remembered requests can run.
    if (state == ServiceState::Stopped) {
        m_running = false;
        trace("Stopping scheduler service.");
    } else {
        fail("Can't stop scheduler service.", "Quorvel service stop fail.");
    }
    m_phase = Phase::Idle;
    ended();
}

void SchedulerSwitch::startService() {
    if (!startAllowed())
        return;
    // The hooks may have begun a service change, which then goes first, and this start is
    // remembered.
    if (pending())
        return remember({Kind::Start, true});
    trace("Trying to start scheduler service.");
    if (!m_service.start())
        return fail("Can't start scheduler service.", "Quorvel service start fail.");
    m_phase = Phase::Starting;
    m_watch.watch(ServiceState::StartPending, [this](std::optional<ServiceState> reached) { serviceStarted(reached); });
}

void SchedulerSwitch::serviceStarted(std::optional<ServiceState> state) {
    if (state == ServiceState::Running) {
        m_running = true;
        trace("Starting scheduler service.");
    } else {
        fail("Can't start scheduler service.", "Quorvel service start fail.");
    }
    m_phase = Phase::Idle;
    ended();
}

void SchedulerSwitch::fail(const char* traceLine, const char* message) {
    trace(traceLine);
    // The trace line is written whether or not an error hook is set.
    if (m_hooks.error)
        m_hooks.error(QString::fromLatin1(message));
}

void SchedulerSwitch::trace(const char* message) const {
    // A failing trace write is ignored.
    std::ignore = WriteTrace(m_options.Trace, message);
}
