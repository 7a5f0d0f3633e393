#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What a finished run reports to whoever waits for it.
struct RunOutcome {
    bool refused = false;               // the task was already running (here or in the other program)
    std::vector<std::string> errors;    // the error lines the run recorded
};

// Shared state of one run; the run keeps it alive while it works, callers may keep it to wait.
class RunHandle {
public:
    virtual ~RunHandle() = default;
    virtual void wait() = 0;
    virtual bool finished() const = 0;
    // Valid once finished() is true.
    virtual const RunOutcome& outcome() const = 0;
};

// One backup run of one task on a thread of its own.
class TGBAKExecute {
public:
    // Takes its own copies of the task and the options, starts the run at once and returns.
    // Callers may drop the handle: the run finishes on its own.
    static std::shared_ptr<RunHandle> Create(bool scheduled, int taskNumber, const TGBAKTask& task,
                                             const SchedulerOptions& options);
};

// Runs in progress in this process.
namespace RunRegistry {
size_t activeRuns();
// Waits until no run is in progress or the bound has passed; true when none is left.
bool waitForAll(std::chrono::milliseconds bound);
// Ends the child process groups of the runs in progress; each run then removes its temporary files
// and finishes.
void terminateAll();
} // namespace RunRegistry
