#pragma once

#include "Clock.h"
#include "platform/Status.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a run ended, as the status file records it.
enum class RunResult { OK, Errors, Stopped, Refused };

std::string_view RunResultText(RunResult result);
std::optional<RunResult> ParseRunResult(std::string_view text);

// How the test restore of the run's backup ended: restored, failed, or ended by a stop of the program (which says
// nothing about the backup).
enum class VerifyResult { OK, Failed, Stopped };

std::string_view VerifyResultText(VerifyResult result);

// The outcome of the last run of one task.
struct RunStatusRecord {
    TimePoint started;
    TimePoint ended;
    RunResult result = RunResult::OK;
    std::string firstError;             // the run's first error line, empty when none
    std::string target;                 // the backup's file (after a zip: the archive) or the device
    std::optional<uint64_t> targetSize; // bytes, when the target is a file that exists
    std::chrono::milliseconds duration{0};
    // Set only when the task verifies its backups by a test restore.
    std::optional<VerifyResult> verified;
    std::chrono::milliseconds verifyDuration{0};

    bool operator==(const RunStatusRecord&) const = default;
};

// The last restore of one of the task's backups. It is kept beside the task's last run, under its own keys
// (LastRestore, RestoreResult, RestoreTarget), and never counts as a run of the task.
struct RestoreStatusRecord {
    TimePoint when;     // when the restore ended
    std::string result; // "OK", "Failed" or "Stopped"
    std::string target; // the database restored into

    bool operator==(const RestoreStatusRecord&) const = default;
};

// "2026-12-13T22:00:05+01:00": local time with its offset from UTC, to the second.
std::string FormatIsoLocal(TimePoint t);
// Reads what FormatIsoLocal writes (any offset, "Z" too); nothing for anything else.
std::optional<TimePoint> ParseIsoTime(std::string_view text);

// The file "QUORVEL.STATUS" beside the program: one section [TaskN] per task that has run, in profile form.
// Runs of both programs write it; each write takes an exclusive lock on "<path>.lock", reads the file, changes
// its task's section and replaces the file atomically, so concurrent writers never lose each other's records.
// The wait for the lock is bounded, so a writer that hangs never holds every other run's record for ever.
// The file is read only when it is a regular file of at most MaxSize bytes, never through a symbolic link and
// never waiting on a FIFO or a device put in its place. A damaged or unreadable file is read as far as it makes
// sense and rebuilt by the next write.
class RunStatusFile {
public:
    static constexpr size_t MaxSize = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds DefaultLockWait = std::chrono::seconds(30);

    explicit RunStatusFile(std::string path, std::chrono::milliseconds lockWait = DefaultLockWait)
        : m_path(std::move(path)), m_lockWait(lockWait) {}

    const std::string& path() const { return m_path; }

    // Records the last run of the task, replacing its previous record (the task's last restore and the moment its
    // due times count from stay).
    Status record(int taskNumber, const RunStatusRecord& status) const;
    // Records the task's last restore, replacing the previous one; the task's last run stays as it was.
    Status recordRestore(int taskNumber, const RestoreStatusRecord& restore) const;
    // Every task's last restore that can be read.
    std::map<int, RestoreStatusRecord> readRestores() const;
    // The moment from which the task's due times count: it was created, copied or enabled then. A due minute
    // before it is no missed backup. forgetRun: the task is new under a number an earlier task had, whose last
    // run (and last restore) is dropped.
    Status countFrom(int taskNumber, TimePoint since, bool forgetRun) const;
    // The same for each of the tasks that has neither a run nor such a moment recorded, in one change of the file;
    // the numbers given the moment go to counted.
    Status countFromWhereUnknown(const std::vector<int>& taskNumbers, TimePoint since, std::vector<int>& counted) const;
    // Every task's moment of countFrom that can be read.
    std::map<int, TimePoint> readSince() const;
    // When each task's last run that ended OK ended (record() keeps it across runs with other results), for the
    // tasks that have one.
    std::map<int, TimePoint> readLastSuccess() const;
    // Every task's record that can be read; a section with unreadable times or result is left out.
    std::map<int, RunStatusRecord> readAll() const;
    // The same, telling apart a file that exists but cannot be read ("Unable to read <path>: <reason>"); a
    // missing file holds no record.
    Status readAll(std::map<int, RunStatusRecord>& records) const;
    std::optional<RunStatusRecord> read(int taskNumber) const;
    // Drops the record of a deleted task.
    Status forget(int taskNumber) const;

private:
    template <typename Change> Status update(Change change) const;
    std::map<int, TimePoint> readMoments(std::string_view key) const;

    std::string m_path;
    std::chrono::milliseconds m_lockWait;
};

// Path of "QUORVEL.STATUS" beside the program.
std::string runStatusPath();
