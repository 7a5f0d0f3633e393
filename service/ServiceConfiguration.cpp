/*
 * Reads the options and then the tasks from the same configuration path. A task-loading failure
 * only fills error, so the options already read are kept. An empty GBAKFldr is filled afterwards
 * by FindGbakFolder.
 */
#include "ServiceConfiguration.h"

#include "core/Config.h"
#include "core/IscEnvironment.h"
#include "core/ProgramFolder.h"
#include "core/TextUtil.h"
#include "scheduler/FindGbakFolder.h"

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
