#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <string>
#include <vector>

struct RunContext;
class ChildSlot;

// What a finished run reports to whoever waits for it.
struct RunOutcome {
    bool refused = false;            // the task was already running (here or in the other program), its lock file
                                     // could not be opened, or see untrusted
    bool stopped = false;            // the program was stopping: the run's programs were ended
    std::vector<std::string> errors; // the error lines the run recorded
    std::string untrusted;           // refused as root: which file others may change (core/RootTrust.h)
};

// One backup run of one task on the caller's thread, from the day test to the error log: takes the task's lock
// (a second run of a running task, or a run whose lock file cannot be opened, is refused and recorded), runs the
// backup, turns an unexpected failure into an error of the run, and records the outcome in the status file beside the
// program. The programs it starts are attached to children, so another thread can end them.
RunOutcome ExecuteRun(RunContext& run, ChildSlot& children);
