#pragma once

#include "core/Task.h"
#include "core/Trace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The tasks one pass walks through. Hosts that rebuild their list hand the pass the list they had when it
// began; the pass keeps it alive, so it never sees records destroyed by a rebuild.
using TaskSnapshot = std::shared_ptr<const TaskList>;

// Local time of day as the scheduler compares it: the hour without a leading zero, ".", the minute with two
// digits (9:05 gives "9.05", 22:30 gives "22.30").
std::string TimeText(int hour, int minute);

// A task's due text: Time in decimal, ".", Minute with at least two digits (Time 9, Minute 5 give "9.05").
// Only values of a real time of day can ever equal a time text: Time 24 or Minute 60 is never due.
std::string DueText(const TGBAKTask& task);

// The pass's test of one task for the local minute hour:minute: enabled, and its due text equals the time text.
bool IsDueAt(const TGBAKTask& task, int hour, int minute);

// Starts one scheduled backup run of a due task; the host binds its options and keeps or drops the handle.
using RunStarter = std::function<void(int taskNumber, const TGBAKTask& task)>;

// One scheduling pass for the local minute hour:minute. For each task, in list order: traces (when the context's trace
// is on) "Checking for tasks to be executed."; when the task is enabled and its due text equals the time text, traces
// "Trying to execute task #N." and starts it. A due task whose number text is not a task number (ParseTaskNumber) is
// traced and skipped; the pass goes on with the next task. The pass does not wait for the runs it starts.
void RunSchedulingPass(TaskSnapshot tasks, int hour, int minute, const TraceContext& context, const RunStarter& start);
