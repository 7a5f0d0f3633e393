/*
 * Runs one configured task at once, in the foreground, as an unscheduled run. The task number is
 * parsed and the configuration loaded, then the task is looked up by number and handed to
 * ForegroundRuns. The command waits for the run and exits with its report.
 */
#include "RunCommand.h"

#include "ForegroundRuns.h"
#include "ServiceConfiguration.h"
#include "Verb.h"

#include "core/ProgramFolder.h"
#include "core/Task.h"
#include "core/Trace.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <tuple>

namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

} // namespace

bool IsRunCommand(const std::string& arg) {
    return IsVerb(arg, "/run");
}

int RunTaskCommand(const std::vector<std::string>& args) {
    if (args.size() != 2 || !IsRunCommand(args[0]))
        return usage("Usage: quorsvc /run N (N: the number of a task in QUORMAN.CFG)");
    // Parsed before the configuration is read, so a malformed number never touches the file.
    const std::optional<int32_t> number = ParseTaskNumber(args[1]);
    if (!number)
        return usage("Not a task number: " + args[1] + ". " + TaskNumberRule);
    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty())
        return usage(configuration.error);
    const SchedulerOptions& options = configuration.options;
    // The tasks move into a shared snapshot the run keeps; options stays a reference into
    // configuration, which lives until return.
    const auto configured = std::make_shared<const TaskList>(std::move(configuration.tasks));
    const TaskList& tasks = *configured;
    auto entry = std::find_if(tasks.begin(), tasks.end(),
                              [&](const TaskEntry& e) { return ParseTaskNumber(e.number) == number; });
    if (entry == tasks.end())
        return usage("There is no task #" + std::to_string(*number) + " in " + configPath());

    // Constructed before the run starts so its thread inherits the blocked stop signals.
    ForegroundRuns runs;
    std::ignore =
        WriteTrace(options.Trace, "Trying to execute task #" + std::to_string(*number) + " with /run command.");
    // false marks an unscheduled run; start's return value is not checked, and the exit code comes
    // from report().
    runs.start(false, *number, entry->task, options, configured);
    runs.wait();
    return runs.report();
}
