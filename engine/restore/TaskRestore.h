#pragma once

#include "Restore.h"

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <string>

// A restore of one of a task's backups, as the manager's Restore dialog and "quorsvc /restore" carry it out: the
// request from the task and the options, and what is noted of it before and after.

// gbak with the task's account, priority and zip password, in this process's environment; gbak's messages go to
// logFile.
RestoreRequest TaskRestoreRequest(const TGBAKTask& task, const SchedulerOptions& options, const std::string& backup,
                                  const std::string& target, bool replace, const std::string& logFile);

// Restore_N.log beside the program: gbak's messages of task N's last restore.
std::string RestoreLogPath(int taskNumber);

// The trace line of a restore that starts.
void NoteRestoreStart(bool trace, int taskNumber, const RestoreRequest& request);

// The end in the status file at statusPath (OK, Stopped or Failed, never counted as a run) and in the trace.
void NoteRestoreEnd(bool trace, const std::string& statusPath, int taskNumber, const std::string& target,
                    const RestoreOutcome& outcome);
