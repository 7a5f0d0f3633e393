#pragma once

#include "core/Clock.h"
#include "scheduler/TaskStatus.h"

#include <map>
#include <string>
#include <vector>

// The status in Prometheus' text exposition format (version 0.0.4): the monitoring verdict as the scheduler's
// state (quorvel_status: 0 OK, 1 a missed backup, 2 a failed run, 3 unknown) and, per task (label task), whether
// it is enabled, missed its backup, the last run's start, end, result, size, duration and test restore, and the
// end of its last successful run. Times are Unix seconds. lastSuccess: RunStatusFile::readLastSuccess().
std::string PrometheusText(const std::vector<TaskStatus>& tasks, const std::map<int, TimePoint>& lastSuccess,
                           int verdict);
