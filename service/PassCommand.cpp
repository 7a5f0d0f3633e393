#include "PassCommand.h"

#include "ServiceConfiguration.h"
#include "StopSignal.h"
#include "Verb.h"

#include "core/Clock.h"
#include "engine/TGBAKExecute.h"
#include "scheduler/SchedulingPass.h"

#include <cstdio>
#include <cstring>

namespace {

using Runs = std::vector<std::shared_ptr<RunHandle>>;

// Waits for every run; a stop request ends the runs' programs once, and the runs then finish.
void waitForRuns(const Runs& runs, StopSignal* stop) {
    bool ended = false;
    for (const auto& run : runs) {
        while (stop && !ended && !run->finished()) {
            if (!stop->waitFor(std::chrono::milliseconds(100))) {
                RunRegistry::terminateAll();
                ended = true;
            }
        }
        run->wait();
    }
}

int report(const Runs& runs) {
    bool failed = false;
    for (const auto& run : runs) {
        const RunOutcome& outcome = run->outcome();
        for (const std::string& line : outcome.errors)
            std::fprintf(stderr, "%s\n", line.c_str());
        failed = failed || outcome.refused || !outcome.errors.empty();
    }
    return failed ? 1 : 0;
}

} // namespace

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

    std::unique_ptr<StopSignal> stop = StopSignal::Install(HangUp::Stop);
    if (!stop)
        std::fprintf(stderr, "Can't watch for interrupts: %s\n", std::strerror(errno));
    Runs runs;
    const std::tm now = toLocal(appClock().now());
    RunSchedulingPass(tasks, now.tm_hour, now.tm_min, options.Trace, [&](int number, const TGBAKTask& task) {
        runs.push_back(TGBAKExecute::Create(true, number, task, options));
    });
    waitForRuns(runs, stop.get());
    return report(runs);
}
