#include "SchedulerSwitch.h"

#include "SchedulerTimer.h"

#include "core/Trace.h"

#include <tuple>

using quorman::ServiceState;

SchedulerSwitch::SchedulerSwitch(const SchedulerOptions& options, SchedulerTimer& timer,
                                 quorman::AsyncServiceControl& service, Hooks hooks, QObject* parent)
    : QObject(parent), m_options(options), m_timer(timer), m_service(service), m_hooks(std::move(hooks)) {}

void SchedulerSwitch::setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound) {
    m_pollInterval = interval;
    m_pendingBound = bound;
}

void SchedulerSwitch::switchScheduler(bool forceStop, bool service, bool queryOnly) {
    // The options check may open the options dialog, whose OK moves the scheduler itself: a request from within
    // the hooks is carried out, the start that asked then ends.
    if (m_busy && !m_inHooks)
        return;
    const bool nested = m_busy;
    m_busy = true;
    m_inHooks = false;
    if (service)
        switchService(forceStop, queryOnly);
    else
        switchTimer(forceStop);
    m_busy = nested;
    m_inHooks = nested;
    emit displayRefresh(m_running);
}

bool SchedulerSwitch::startAllowed() {
    m_inHooks = true;
    const bool allowed = m_hooks.readTasks() && m_hooks.checkOptions();
    m_inHooks = false;
    return allowed;
}

void SchedulerSwitch::switchTimer(bool forceStop) {
    if (m_running || forceStop) {
        m_timer.stop();
        m_running = false;
        trace("Stopping scheduler.");
        return;
    }
    if (!startAllowed())
        return;
    m_timer.start(TraceContext{m_options.Trace});
    m_running = true;
    trace("Starting scheduler.");
}

void SchedulerSwitch::switchService(bool forceStop, bool queryOnly) {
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
    if (queryOnly || (m_running != old && !forceStop))
        return;
    if (m_running || forceStop)
        stopService(*state);
    else
        startService();
}

void SchedulerSwitch::stopService(ServiceState state) {
    if (state == ServiceState::StopPending || state == ServiceState::Stopped)
        return;
    trace("Trying to stop scheduler service.");
    if (m_service.stop() && waitWhile(ServiceState::StopPending) == ServiceState::Stopped) {
        m_running = false;
        trace("Stopping scheduler service.");
        return;
    }
    fail("Can't stop scheduler service.", "Quorvel service stop fail.");
}

void SchedulerSwitch::startService() {
    if (!startAllowed())
        return;
    trace("Trying to start scheduler service.");
    if (m_service.start() && waitWhile(ServiceState::StartPending) == ServiceState::Running) {
        m_running = true;
        trace("Starting scheduler service.");
        return;
    }
    fail("Can't start scheduler service.", "Quorvel service start fail.");
}

std::optional<ServiceState> SchedulerSwitch::waitWhile(ServiceState pending) {
    return quorman::WaitWhilePending(m_service, pending, m_pollInterval, m_pendingBound);
}

void SchedulerSwitch::fail(const char* traceLine, const char* message) {
    trace(traceLine);
    if (m_hooks.error)
        m_hooks.error(QString::fromLatin1(message));
}

void SchedulerSwitch::trace(const char* message) const {
    std::ignore = WriteTrace(m_options.Trace, message);
}
