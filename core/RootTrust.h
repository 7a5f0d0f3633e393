#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <string>

// A program running as root takes orders only from files that only root can change (platform/TrustedPath.h): the
// program folder, the running program, the configuration, gbak and the BeforeExecute and AfterExecute programs.
// Otherwise whoever may change one of them could have root run a program of theirs.

// Why this process must not run the task: "The program folder /home/ann/q is writable by user ann: not run as
// root."; empty when it may, and always when the process does not run as root.
std::string RootRunRefusal(const TGBAKTask& task, const SchedulerOptions& options);

// Why the service program at quorsvc, which systemd runs as root, must not be installed: the same rule for its
// folder, itself, the configuration beside it and every task in that configuration, whoever asks.
std::string RootServiceRefusal(const std::string& quorsvc);

// Why this process must not change the configuration beside the program: "The configuration /home/ann/q/QUORMAN.CFG
// is writable by user ann: not changed as root."; empty when it may, and always when the process does not run as
// root. A root program writes only a configuration that no one else may change, so that what it writes stays root's.
std::string RootConfigurationRefusal();
