#pragma once

#include "DueTimes.h"
#include "core/Clock.h"
#include "core/RunStatusFile.h"
#include "core/Task.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// What an administrator asks of each task: is it on, when does it run next, how did its last run end, and did a
// due backup not happen at all.
struct TaskStatus {
    std::string number; // the task's number as the configuration spells it
    bool enabled = false;
    std::optional<TimePoint> nextRun;
    std::optional<RunStatusRecord> lastRun;
    // The last due minute passed more than five minutes ago and no run started since (a refused start counts as
    // none): the scheduler was down, the machine was off, or the run was refused.
    bool missed = false;
    std::optional<TimePoint> missedDue;
    // The last run ended with errors or was stopped.
    bool failed = false;

    bool operator==(const TaskStatus&) const = default;
};

// The status of every task of the list, in list order, from the runs and the moments the tasks' due times count
// from (RunStatusFile::countFrom) recorded in the status file. A due minute counts as missed only once the task
// existed and was enabled: after its moment, or after its last run; a task with neither gives no missed run, since
// nothing tells when it came to be.
std::vector<TaskStatus> EvaluateTasks(const TaskList& tasks, const RunStatusFile& file, TimePoint now);
// The same from records read already, with due times kept from earlier evaluations.
std::vector<TaskStatus> EvaluateTasks(const TaskList& tasks, const std::map<int, RunStatusRecord>& runs,
                                      const std::map<int, TimePoint>& since, TimePoint now,
                                      DueTimeCalculator& dueTimes);

// Gives every enabled task of the list that neither ran nor has a moment its due times count from (a hand-written
// file, one from an older version) that moment now: from the first time a scheduler sees it enabled, a due minute
// without a run is a missed backup. The tasks that were given it, or the failure to record it.
Result<std::vector<int>> CountUnknownTasks(const TaskList& tasks, const RunStatusFile& file, TimePoint now);
// The same in the status file at statusPath, now, for a scheduler that sees the tasks: a failure is traced only.
void NoteTasksFirstSeen(const TaskList& tasks, const std::string& statusPath, bool trace);

// The monitoring-plugin verdict over the enabled tasks: 0 every last due run happened and succeeded, 1 a run was
// missed, 2 a last run failed (a failure outranks a missed run).
int MonitoringVerdict(const std::vector<TaskStatus>& tasks);
