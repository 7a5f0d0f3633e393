#pragma once

#include <string>
#include <vector>

bool IsStatusCommand(const std::string& arg);

// "/status" prints one line per task (number, enabled, next run, last run, result, size, duration), after a
// first line with the verdict; "/status json" prints the same as one JSON object. The exit code follows the
// monitoring-plugin convention: 0 every enabled task's last due run happened and succeeded, 1 a run was missed,
// 2 a last run failed, 3 the configuration cannot be read.
int StatusCommand(const std::vector<std::string>& args);
