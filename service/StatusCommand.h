#pragma once

#include <string>
#include <vector>

bool IsStatusCommand(const std::string& arg);

// "/status" prints one line per task (number, enabled, next run, last run, result, size, duration), after a
// first line with the verdict; "/status json" prints the same as one JSON object, valid UTF-8 whatever the bytes
// of the paths (a byte that is not part of UTF-8 is written as the Latin-1 character of its value, "\u00e9").
// The exit code follows the monitoring-plugin convention: 0 every enabled task's last due run happened and
// succeeded, 1 a run was missed or no task is enabled, 2 a last run failed, 3 the configuration or the status
// file exists but cannot be read, or the configuration's text is no configuration (binary, no section).
int StatusCommand(const std::vector<std::string>& args);

// What "/status prometheus" prints, for the service's metrics file; the unknown state alone when the
// configuration or the status file cannot be read.
std::string PrometheusStatus();
