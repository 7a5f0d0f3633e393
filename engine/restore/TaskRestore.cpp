/*
 * Builds a restore request from a task and the scheduler options, names the per-task restore log,
 * and writes a restore's start and end to the trace and its end to the status file. Every trace
 * and status write discards its result, so a failed write never changes or interrupts the restore.
 */
#include "TaskRestore.h"

#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/Trace.h"
#include "engine/gbak/GbakCommand.h"
#include "platform/Process.h"

#include <chrono>
#include <tuple>

RestoreRequest TaskRestoreRequest(const TGBAKTask& task, const SchedulerOptions& options, const std::string& backup,
                                  const std::string& target, bool replace, const std::string& logFile) {
    RestoreRequest request;
    request.gbakFolder = options.GBAKFldr;
    request.backupFile = backup;
    request.zipPassword = task.ZIPpass;
    request.target = target;
    request.replace = replace;
    request.credentials = {task.UserName, task.Password};
    request.priority = PriorityFromTask(task.Priority);
    // The request carries a copy of this process's whole environment as gbak's base environment.
    request.baseEnvironment = CurrentEnvironment();
    request.logFile = logFile;
    return request;
}

std::string RestoreLogPath(int taskNumber) {
    return programFile("Restore_" + std::to_string(taskNumber) + ".log");
}

void NoteRestoreStart(bool trace, int taskNumber, const RestoreRequest& request) {
    std::ignore =
        WriteTrace(trace, "Trying to restore " + request.backupFile + " of task #" + std::to_string(taskNumber) +
                              " into " + request.target + (request.replace ? " (replace)." : "."));
}

void NoteRestoreEnd(bool trace, const std::string& statusPath, int taskNumber, const std::string& target,
                    const RestoreOutcome& outcome) {
    // Only Restored and Stopped have their own words; any other result is recorded as "Failed".
    const char* result = outcome.result == RestoreResult::Restored  ? "OK"
                         : outcome.result == RestoreResult::Stopped ? "Stopped"
                                                                    : "Failed";
    // The status entry is stamped with the time of this call, not with the restore's duration.
    std::ignore =
        RunStatusFile(statusPath).recordRestore(taskNumber, {std::chrono::system_clock::now(), result, target});
    const bool restored = outcome.result == RestoreResult::Restored;
    // A restore that did not succeed traces its detail, which is why it failed or was refused, not
    // its summary.
    std::ignore = WriteTrace(trace, "Restore of task #" + std::to_string(taskNumber) +
                                        (restored ? " done: " + outcome.summary : " failed: " + outcome.detail));
}
