#pragma once

#include "core/Clock.h"
#include "core/RunJournal.h"
#include "core/RunStatusFile.h"
#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What every step of one backup run works on: the run's own copies of the task and the options,
// the errors recorded so far and the names the steps hand on to each other.
class LeftoverRecord;

struct RunContext : RunJournal {
    RunContext(bool scheduled, int taskNumber, TGBAKTask task, SchedulerOptions options);

    const bool Scheduled;
    const int TaskNumber;
    const TGBAKTask Task;
    const SchedulerOptions Options;

    // Every task of the configuration the run was started from (nothing when the starter gave none): the run log
    // is kept off their backups too.
    std::shared_ptr<const TaskList> ConfiguredTasks;

    TimePoint StartTime;
    // Full path of the slot this run backs up into, worked out once before GBAK runs: the run log is checked
    // against it and the new backup is placed under it, whatever the clock says by then.
    std::string PlannedFileName;
    // Full path of the backup in its slot once placed; the zip step appends ".zip" when the archive was written.
    std::string FinalFileName;
    // Error lines "<date time> -> <message>", in the order recorded.
    std::vector<std::string> RunErrors;
    // Result and time of the test restore, when the task verifies its backups and the run got that far.
    std::optional<VerifyResult> Verified;
    std::chrono::milliseconds VerifyDuration{0};
    // Where the names of what the run makes in the backup folder are written down while it runs; none: nothing is.
    const LeftoverRecord* Leftovers = nullptr;

    // Writes down a name before the run makes it ("backup", "slot" or "verify" and the path), so the task's next
    // run can remove it if this one is killed.
    void NoteLeftover(const std::string& kind, const std::string& path) const;

    // Records a failed step as one time-stamped error line.
    void AddRunError(const std::string& message) override;
    // Writes a trace line when the Trace option is on; a failed trace write never ends the run.
    void Trace(const std::string& message) const override;
};
