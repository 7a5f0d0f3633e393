#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <string>

// What the service and its command-line verbs work with, read once from the configuration beside the program.
struct ServiceConfiguration {
    SchedulerOptions options;
    TaskList tasks;
    // Why the file could not be read; empty when it was read or does not exist (no tasks then).
    std::string error;
};

// Reads the environment credentials, the service's options and every task, seeds the random generator, and looks
// the GBAK folder up when none is configured.
ServiceConfiguration LoadServiceConfiguration();
