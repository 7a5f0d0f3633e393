#include "ServiceConfiguration.h"

#include "core/Clock.h"
#include "core/Config.h"
#include "core/IscEnvironment.h"
#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/TextUtil.h"
#include "core/Trace.h"
#include "scheduler/FindGbakFolder.h"
#include "scheduler/TaskStatus.h"

#include <tuple>

ServiceConfiguration LoadServiceConfiguration() {
    SeedRandom();
    ServiceConfiguration configuration;
    configuration.options = ReadServiceOptions(configPath());
    if (Status loaded = LoadTasks(configPath(), ReadIscEnvironment(), configuration.tasks); !loaded)
        configuration.error = loaded.error();
    if (configuration.options.GBAKFldr.empty())
        FindGbakFolder(configuration.options);
    return configuration;
}

void NoteTasksFirstSeen(const TaskList& tasks, const SchedulerOptions& options) {
    if (auto counted = CountUnknownTasks(tasks, RunStatusFile(runStatusPath()), appClock().now()); !counted)
        std::ignore =
            WriteTrace(options.Trace, "Can't note the start of the tasks in the run status. " + counted.error());
}
