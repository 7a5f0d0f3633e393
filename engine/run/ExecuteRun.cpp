#include "ExecuteRun.h"

#include "Leftovers.h"
#include "NotifyStep.h"
#include "RunBackup.h"
#include "RunContext.h"
#include "core/ProgramFolder.h"
#include "core/RootTrust.h"
#include "core/RunStatusFile.h"
#include "core/TextUtil.h"
#include "platform/FileKind.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <sys/stat.h>

namespace {

// Holds the task's lock file "Task_N.lock" beside the program, so a second run of the task is refused in this
// process as well as in the other program.
class TaskLock {
public:
    explicit TaskLock(int taskNumber)
        : m_path(programFile("Task_" + std::to_string(taskNumber) + ".lock")), m_lock(m_path, FileLock::Wait::No) {}
    int fd() const { return m_lock.fd(); }
    // Another run of the task holds the lock.
    bool busy() const { return m_lock.error() == EWOULDBLOCK; }
    // Why the lock could not be taken for another reason (empty when it was taken): a lock file this user
    // cannot open (another user's, a folder, a link) cannot tell whether the task runs elsewhere, so such a run
    // is refused like a second start.
    std::string error() const {
        return m_lock.locked() || busy() ? std::string() : m_path + ": " + SystemErrorText(m_lock.error());
    }

private:
    std::string m_path;
    FileLock m_lock;
};

// The run writes down what it makes in the backup folder while this lives; not after, however it ends.
class NotingLeftovers {
public:
    NotingLeftovers(RunContext& run, const LeftoverRecord& record) : m_run(run) { m_run.Leftovers = &record; }
    ~NotingLeftovers() { m_run.Leftovers = nullptr; }
    NotingLeftovers(const NotingLeftovers&) = delete;
    NotingLeftovers& operator=(const NotingLeftovers&) = delete;

private:
    RunContext& m_run;
};

void refuse(RunContext& run, const TaskLock& lock) {
    std::string number = std::to_string(run.TaskNumber);
    if (lock.busy()) {
        run.Trace("Can't execute task #" + number + ": it is already running.");
        run.AddRunError("Execution step: Task #" + number + " is already running. Second start refused.");
    } else {
        run.Trace("Can't lock task #" + number + ": " + lock.error());
        run.AddRunError("Execution step: Can't lock task #" + number + " (" + lock.error() +
                        "), so it may be running in another program. Run refused.");
    }
    WriteErrorLog(run);
}

// A program running as root refuses a task whose files others may change.
void refuseUntrusted(RunContext& run, const std::string& reason) {
    run.Trace("Can't execute task #" + std::to_string(run.TaskNumber) + ": " + reason);
    run.AddRunError("Execution step: " + reason);
    WriteErrorLog(run);
}

// The last run's outcome for the status file. A failure to write it (the file's lock held for too long) comes
// after the run's error log was written: it is added to the outcome and to the error log on its own.
void recordStatus(RunContext& run, RunOutcome& outcome) {
    RunStatusRecord status;
    status.started = run.StartTime;
    status.ended = appClock().now();
    status.duration = std::chrono::duration_cast<std::chrono::milliseconds>(status.ended - status.started);
    status.result = outcome.refused           ? RunResult::Refused
                    : outcome.stopped         ? RunResult::Stopped
                    : !outcome.errors.empty() ? RunResult::Errors
                                              : RunResult::OK;
    if (!outcome.errors.empty())
        status.firstError = outcome.errors.front();
    status.target = run.Task.File ? run.FinalFileName : run.Task.DeviceName;
    if (run.Task.File && !run.FinalFileName.empty())
        if (const std::optional<uint64_t> size = RegularFileSize(run.FinalFileName))
            status.targetSize = *size;
    status.verified = run.Verified;
    status.verifyDuration = run.VerifyDuration;
    if (Status written = RunStatusFile(runStatusPath()).record(run.TaskNumber, status); !written) {
        run.Trace("Can't record the run's status: " + written.error());
        run.AddRunError("Status step: Can't record the run's outcome. " + written.error());
        outcome.errors.push_back(run.RunErrors.back());
        AppendErrorLog(run, run.RunErrors.back());
    }
}

} // namespace

RunOutcome ExecuteRun(RunContext& run, ChildSlot& children) {
    RunOutcome outcome;
    bool ran = true;
    // Held until the outcome is recorded: a later run of the task, which can start only once the lock is free,
    // always records after this one.
    std::unique_ptr<TaskLock> lock;
    // Whether the end of the run is told to the task's ping and webhook URLs: a backup that started, or one refused
    // because others may change its files. A second start of a running task is not: the running one will tell.
    bool notify = false;
    try {
        // The day test comes first: a run that is not due touches nothing, not even the lock file.
        if (DayNotSelected(run))
            ran = false;
        else if (outcome.untrusted = RootRunRefusal(run.Task, run.Options); outcome.untrusted.empty())
            lock = std::make_unique<TaskLock>(run.TaskNumber);
        if (!outcome.untrusted.empty()) {
            outcome.refused = true;
            notify = true;
            refuseUntrusted(run, outcome.untrusted);
        } else if (lock && (lock->busy() || !lock->error().empty())) {
            outcome.refused = true;
            refuse(run, *lock);
        } else if (!lock) {
            RunBackup(run, children); // traces the day that is not selected
        } else {
            notify = true;
            PingStart(run);
            // An earlier run that was killed could not remove what it made; this run, holding the task's
            // lock, is the only one that may.
            const LeftoverRecord leftovers(lock->fd());
            leftovers.removeLeftovers(run);
            const NotingLeftovers noting(run, leftovers);
            RunBackup(run, children);
            leftovers.clear();
        }
    } catch (const std::exception& e) {
        run.AddRunError("Execution step: Unexpected error: " + std::string(e.what()));
        try {
            WriteErrorLog(run);
        } catch (...) {
        }
    } catch (...) {
        run.AddRunError("Execution step: Unexpected error.");
        try {
            WriteErrorLog(run);
        } catch (...) {
        }
    }
    outcome.stopped = children.stopped() && !outcome.refused;
    outcome.errors = run.RunErrors;
    if (ran)
        recordStatus(run, outcome);
    if (notify) {
        try {
            PingEnd(run, !outcome.refused && !outcome.stopped && outcome.errors.empty() ? PingKind::Success
                                                                                        : PingKind::Fail);
        } catch (const std::exception& e) {
            run.Trace(std::string("Can't send the end ping: ") + e.what());
        }
        try {
            SendWebhook(run);
        } catch (const std::exception& e) {
            run.Trace(std::string("Can't send the webhook: ") + e.what());
        }
    }
    return outcome;
}
