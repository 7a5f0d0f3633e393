/*
 * Builds the status an administrator or monitor reads for each task, and records the moment from
 * which enabled tasks with no record count their due times. EvaluateTasks joins each task, by its
 * parsed number, with its last run record and its counting moment from the run status file. It
 * asks a DueTimeCalculator for the next and last due times and decides the missed and failed
 * flags. MonitoringVerdict folds those flags into 0, 1 or 2. CountUnknownTasks reads the file
 * before asking it to write.
 */
#include "TaskStatus.h"

#include "DueTimes.h"

#include "core/Clock.h"
#include "core/Trace.h"

#include <tuple>

// A fresh calculator for each call, so nothing is kept between calls of this overload.
std::vector<TaskStatus> EvaluateTasks(const TaskList& tasks, const RunStatusFile& file, TimePoint now) {
    DueTimeCalculator dueTimes;
    return EvaluateTasks(tasks, file.readAll(), file.readSince(), now, dueTimes);
}

std::vector<TaskStatus> EvaluateTasks(const TaskList& tasks, const std::map<int, RunStatusRecord>& runs,
                                      const std::map<int, TimePoint>& since, TimePoint now,
                                      DueTimeCalculator& dueTimes) {
    std::vector<TaskStatus> result;
    result.reserve(tasks.size());
    for (const TaskEntry& entry : tasks) {
        TaskStatus status;
        status.number = entry.number;
        status.enabled = entry.task.Enabled;
        status.nextRun = dueTimes.next(entry.task, now);
        std::optional<TimePoint> countedFrom;
        // A number text that does not parse finds no run and no moment, so such a task is never
        // missed or failed.
        if (std::optional<int32_t> number = ParseTaskNumber(entry.number)) {
            if (auto found = runs.find(*number); found != runs.end())
                status.lastRun = found->second;
            if (auto found = since.find(*number); found != since.end())
                countedFrom = found->second;
        }
        std::optional<TimePoint> lastStart;
        // A refused run is still shown as the last run but supplies no start, so IsMissed sees no
        // run after the due minute.
        if (status.lastRun && status.lastRun->result != RunResult::Refused)
            lastStart = status.lastRun->started;
        // The last due time is computed only for an enabled task that has a moment or a run to
        // count from.
        if (status.enabled && (countedFrom || status.lastRun)) {
            const std::optional<TimePoint> lastDue = dueTimes.last(entry.task, now);
            if (IsMissed(lastDue, now, lastStart, countedFrom)) {
                status.missed = true;
                status.missedDue = lastDue;
            }
        }
        // Set for disabled tasks too; MonitoringVerdict skips them.
        status.failed = status.lastRun &&
                        (status.lastRun->result == RunResult::Errors || status.lastRun->result == RunResult::Stopped);
        result.push_back(std::move(status));
    }
    return result;
}

// The first enabled failed task returns 2 at once; a missed one only raises the verdict to 1. For
// example, missed then failed gives 2.
int MonitoringVerdict(const std::vector<TaskStatus>& tasks) {
    int verdict = 0;
    for (const TaskStatus& task : tasks) {
        if (!task.enabled)
            continue;
        if (task.failed)
            return 2;
        if (task.missed)
            verdict = 1;
    }
    return verdict;
}

Result<std::vector<int>> CountUnknownTasks(const TaskList& tasks, const RunStatusFile& file, TimePoint now) {
    std::vector<int> unknown;
    for (const TaskEntry& entry : tasks)
        if (const std::optional<int32_t> number = ParseTaskNumber(entry.number); entry.task.Enabled && number)
            unknown.push_back(*number);
    if (unknown.empty())
        return unknown;
    // Read first, so a file that knows every task is not written; the change checks again under its lock.
    const std::map<int, RunStatusRecord> runs = file.readAll();
    const std::map<int, TimePoint> since = file.readSince();
    // Drops the tasks the file knows by a run or by a moment, so only those with neither reach the
    // write.
    std::erase_if(unknown, [&](int number) { return runs.count(number) || since.count(number); });
    if (unknown.empty())
        return unknown;
    std::vector<int> counted;
    // The file receives the remaining candidates and fills counted with the tasks it actually
    // recorded.
    if (Status noted = file.countFromWhereUnknown(unknown, now, counted); !noted)
        return Result<std::vector<int>>::failure(noted.error());
    return counted;
}

void NoteTasksFirstSeen(const TaskList& tasks, const std::string& statusPath, bool trace) {
    // The failure is traced only; the caller carries on.
    if (auto counted = CountUnknownTasks(tasks, RunStatusFile(statusPath), appClock().now()); !counted)
        std::ignore = WriteTrace(trace, "Can't note the start of the tasks in the run status. " + counted.error());
}
