#include "RunService.h"

#include "ServiceConfiguration.h"
#include "ServiceSetup.h"
#include "StatusCommand.h"
#include "StopSignal.h"

#include "core/Clock.h"
#include "core/RunStatusFile.h"
#include "core/Trace.h"
#include "engine/run/Runner.h"
#include "platform/AtomicFile.h"
#include "platform/FreeMemory.h"
#include "platform/ServiceManager.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"
#include "scheduler/MinuteLoop.h"
#include "scheduler/SchedulingPass.h"
#include "scheduler/TaskStatus.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {

// Start pending, with the 3-second wait hint as the extension of systemd's start time-out.
bool reportStartPending(const ServiceSetup& setup) {
    if (NotifyServiceManager("STATUS=Starting\nEXTEND_TIMEOUT_USEC=3000000"))
        return true;
    LogServiceError(setup, "SetServiceStauts");
    return false;
}

bool reportRunning(const ServiceSetup& setup) {
    if (NotifyServiceManager("READY=1\nSTATUS=Running"))
        return true;
    LogServiceError(setup, "SetServiceStauts");
    return false;
}

// Rewrites the metrics file, when the options name one, with the status in Prometheus' text format: written beside
// it under a temporary name and renamed over it, so node_exporter never reads half a file. A failure is traced.
void writeMetrics(const SchedulerOptions& options) {
    if (options.MetricsFile.empty())
        return;
    static std::mutex writing; // runs that end together, and the minute loop
    const std::lock_guard lock(writing);
    PendingFile file(options.MetricsFile, 0644); // node_exporter reads it as a user of its own
    int error = file.error();
    if (error == 0)
        error = WriteAll(file.fd(), PrometheusStatus()) ? file.commit() : errno;
    if (error == 0)
        return;
    std::ignore = WriteTrace(options.Trace,
                             "Can't write the metrics file " + options.MetricsFile + ": " + SystemErrorText(error));
}

// Backups still working get their grace time; then their programs are ended and they clean up.
void finishRuns(const ServiceSetup& setup, Runner& runner) {
    const StopBounds& bounds = setup.stop;
    if (runner.waitFor(bounds.grace))
        return;
    std::ignore = NotifyServiceManager("STATUS=Ending backups in progress");
    const size_t ended = runner.active();
    runner.stopAll();
    if (!runner.waitFor(bounds.cleanup))
        LogServiceError(setup, "Backup runs did not end after the stop: " + std::to_string(runner.active()));
    else if (ended > 0)
        LogServiceError(setup, "Stop: " + std::to_string(ended) + " backup run(s) in progress ended before completion");
}

// options: filled here before any run starts, so the runner's callback may read them.
void schedulerLoop(const ServiceSetup& setup, StopSignal& stop, Runner& runner, SchedulerOptions& options) {
    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty())
        LogServiceError(setup, configuration.error);
    options = std::move(configuration.options);
    const TaskSnapshot tasks = std::make_shared<const TaskList>(std::move(configuration.tasks));
    // A task the service sees enabled for the first time misses its due minutes from now on.
    NoteTasksFirstSeen(*tasks, runStatusPath(), options.Trace);
    // The parsing is over; what it used is not needed while the service waits for its minutes.
    ReturnFreeMemory();
    const RunStarter start = [&options, &runner, &tasks](int number, const TGBAKTask& task) {
        std::ignore = runner.start(true, number, task, options, tasks);
    };
    const TraceContext context{options.Trace};
    MinuteLoop loop(
        appClock(), stop,
        [&](int hour, int minute) {
            RunSchedulingPass(tasks, hour, minute, context, start);
            writeMetrics(options);
        },
        context);
    loop.run();
}

// Runs after the start pending was reported.
void SchedulerWorker(const ServiceSetup& setup) {
    std::unique_ptr<StopSignal> stop = StopSignal::Install(HangUp::Ignore);
    if (!stop) {
        LogServiceError(setup, "CreateEvent", errno);
        return;
    }
    if (!reportRunning(setup))
        return;
    // A refusal as root names a file others may change: the administrator reads of it in the journal too.
    SchedulerOptions options;
    Runner runner([&setup, &options](int number, const RunOutcome& outcome) {
        if (!outcome.untrusted.empty())
            LogServiceError(setup, "Task #" + std::to_string(number) + ": " + outcome.untrusted);
        writeMetrics(options);
    });
    schedulerLoop(setup, *stop, runner, options);
    std::ignore = NotifyServiceManager("STOPPING=1\nSTATUS=Stopping");
    finishRuns(setup, runner);
}

} // namespace

int RunService(const ServiceSetup& setup) {
    if (!StartedByServiceManager()) {
        LogServiceError(setup, "StartServiceCtrlDispatcher Error!");
        return 0;
    }
    if (reportStartPending(setup))
        SchedulerWorker(setup);
    return 0;
}
