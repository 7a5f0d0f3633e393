/*
 * Runs one scheduling pass from the command line at the present local hour and minute. It uses the
 * same first-seen note and pass as the service, starting each due task through ForegroundRuns as a
 * scheduled run, then waits for every run and turns the outcomes into the exit code.
 */
#include "PassCommand.h"

#include "ForegroundRuns.h"
#include "ServiceConfiguration.h"
#include "Verb.h"

#include "core/Clock.h"
#include "core/RunStatusFile.h"
#include "scheduler/SchedulingPass.h"
#include "scheduler/TaskStatus.h"

#include <cstdio>

bool IsPassCommand(const std::string& arg) {
    return IsVerb(arg, "/pass");
}

int PassCommand(const std::vector<std::string>& args) {
    if (args.size() != 1 || !IsPassCommand(args[0])) {
        std::fprintf(stderr, "Usage: quorsvc /pass (one scheduling pass at the current minute)\n");
        return 2;
    }
    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty()) {
        std::fprintf(stderr, "%s\n", configuration.error.c_str());
        return 2;
    }
    const SchedulerOptions options = std::move(configuration.options);
    const TaskSnapshot tasks = std::make_shared<const TaskList>(std::move(configuration.tasks));

    // Noted before the pass, so a newly enabled task is treated as the service would treat it.
    NoteTasksFirstSeen(*tasks, runStatusPath(), options.Trace);
    // Built before the pass starts any run thread, so the stop signals are already blocked.
    ForegroundRuns runs;
    const std::tm now = toLocal(appClock().now());
    RunSchedulingPass(tasks, now.tm_hour, now.tm_min, TraceContext{options.Trace},
                      [&](int number, const TGBAKTask& task) { runs.start(true, number, task, options, tasks); });
    runs.wait();
    return runs.report();
}
