/*
 * Runs the program as a systemd service. RunService requires a start by the service manager and
 * reports start pending. SchedulerWorker then reports it again, installs the stop signal, reports
 * readiness and hands control to schedulerLoop. The configuration is read once, and the minute
 * callback makes one scheduling pass over a shared, const task list, starting each chosen task
 * through TGBAKExecute::Create. When a stop ends the loop, systemd is told the service is
 * stopping, and finishRuns bounds the wait for backups still in progress.
 */
#include "SchedulerWorker.h"

#include "ServiceConfiguration.h"
#include "ServiceSetup.h"
#include "StopSignal.h"

#include "core/Clock.h"
#include "engine/TGBAKExecute.h"
#include "platform/ServiceManager.h"
#include "scheduler/MinuteLoop.h"
#include "scheduler/SchedulingPass.h"

#include <cerrno>

namespace {

// Start pending, with the 3-second wait hint as the extension of systemd's start time-out.
bool reportStartPending() {
    if (NotifyServiceManager("STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000"))
        return true;
    // A failed notification is logged and returns false, and the caller then returns without
    // running the scheduler.
    LogServiceError("SetServiceStauts");
    return false;
}

bool reportRunning() {
    if (NotifyServiceManager("READY=1\nSTATUS=Running"))
        return true;
    LogServiceError("SetServiceStauts");
    return false;
}

// Backups still working get their grace time; then their programs are ended and they clean up.
void finishRuns() {
    const StopBounds bounds = ServiceStopBounds();
    if (RunRegistry::waitForAll(bounds.grace))
        return;
    std::ignore = NotifyServiceManager("STATUS=Ending backups in progress");
    // Counted before terminateAll, so the log can say how many runs were cut short.
    const size_t ended = RunRegistry::activeRuns();
    RunRegistry::terminateAll();
    // The second wait is bounded by cleanup. Runs still active after it are logged by count;
    // otherwise a note is written only when at least one run was ended.
    if (!RunRegistry::waitForAll(bounds.cleanup))
        LogServiceError("Backup runs did not end after the stop: " + std::to_string(RunRegistry::activeRuns()));
    else if (ended > 0)
        LogServiceError("Stop: " + std::to_string(ended) + " backup run(s) in progress ended before completion");
}

void schedulerLoop(StopSignal& stop) {
    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty())
        LogServiceError(configuration.error);
    // options and tasks are locals captured by reference in the callbacks. This holds because
    // loop.run() returns before they go out of scope.
    const SchedulerOptions options = std::move(configuration.options);
    const TaskSnapshot tasks = std::make_shared<const TaskList>(std::move(configuration.tasks));
    const RunStarter start = [&options](int number, const TGBAKTask& task) {
        std::ignore = TGBAKExecute::Create(true, number, task, options);
    };
    MinuteLoop loop(
        appClock(), stop, [&](int hour, int minute) { RunSchedulingPass(tasks, hour, minute, options.Trace, start); },
        options.Trace);
    loop.run();
}

void SchedulerWorker() {
    if (!reportStartPending())
        return;
    // HangUp::Ignore keeps SIGHUP from stopping the service, so only SIGTERM and SIGINT end the
    // loop.
    std::unique_ptr<StopSignal> stop = StopSignal::Install(HangUp::Ignore);
    if (!stop) {
        LogServiceError("CreateEvent", errno);
        return;
    }
    if (!reportRunning())
        return;
    schedulerLoop(*stop);
    // Sent before finishRuns, so the wait for backups happens within systemd's stop time-out.
    std::ignore = NotifyServiceManager("STOPPING=1\nSTATUS=Stopping");
    finishRuns();
}

} // namespace

int RunService() {
    if (!StartedByServiceManager()) {
        LogServiceError("StartServiceCtrlDispatcher Error!");
        return 0;
    }
    if (reportStartPending())
        SchedulerWorker();
    return 0;
}
