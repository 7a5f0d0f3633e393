#include "RunCommand.h"

#include "ServiceConfiguration.h"
#include "Verb.h"

#include "core/ProgramFolder.h"
#include "core/Task.h"
#include "core/Trace.h"
#include "engine/TGBAKExecute.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <tuple>

namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

// Waits for the run; an interrupt ends the run's programs instead of leaving them behind.
void waitForRun(RunHandle& run, const sigset_t& stopSignals) {
    bool ended = false;
    while (!run.finished()) {
        timespec slice{0, 10'000'000}; // short: the run's end is noticed at once
        if (sigtimedwait(&stopSignals, nullptr, &slice) > 0 && !ended) {
            RunRegistry::terminateAll();
            ended = true;
        }
    }
    run.wait();
}

} // namespace

bool IsRunCommand(const std::string& arg) {
    return IsVerb(arg, "/run");
}

int RunTaskCommand(const std::vector<std::string>& args) {
    if (args.size() != 2 || !IsRunCommand(args[0]))
        return usage("Usage: quorsvc /run N (N: the number of a task in QUORMAN.CFG)");
    const std::optional<int32_t> number = ParseTaskNumber(args[1]);
    if (!number)
        return usage("Not a task number: " + args[1] + ". " + TaskNumberRule);
    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty())
        return usage(configuration.error);
    const SchedulerOptions& options = configuration.options;
    const TaskList& tasks = configuration.tasks;
    auto entry = std::find_if(tasks.begin(), tasks.end(),
                              [&](const TaskEntry& e) { return ParseTaskNumber(e.number) == number; });
    if (entry == tasks.end())
        return usage("There is no task #" + std::to_string(*number) + " in " + configPath());

    // Blocked before the run's thread starts, so it inherits the mask and only this thread takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, sig);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::ignore =
        WriteTrace(options.Trace, "Trying to execute task #" + std::to_string(*number) + " with /run command.");
    auto run = TGBAKExecute::Create(false, *number, entry->task, options);
    waitForRun(*run, stopSignals);
    const RunOutcome& outcome = run->outcome();
    for (const auto& line : outcome.errors)
        std::fprintf(stderr, "%s\n", line.c_str());
    return outcome.refused || !outcome.errors.empty() ? 1 : 0;
}
