#pragma once

#include <string>

struct RunContext;

// What a run makes in the backup folder and removes again before it ends (GBAK's temporary backup, the zip
// library's temporary archive, the test restore's scratch folder) stays behind when the program is killed. Each
// run writes those names down in the task's lock file, which it holds while it runs, before it makes them; the
// task's next run, holding the same lock, removes what is still there.
//
// The record is one line per name: "backup <path>" (the temporary backup file), "slot <path>" (the slot whose
// archive the zip library may write a temporary copy of, "<path>.zip.XXXXXX") and "verify <path>" (a scratch
// folder).
class LeftoverRecord {
public:
    // fd: the task's lock file, locked by this run.
    explicit LeftoverRecord(int fd) : m_fd(fd) {}

    // Removes what the record names, when it is still there and is ours (see RemoveLeftovers), reports it, and
    // empties the record for this run.
    void removeLeftovers(RunContext& run) const;
    // Adds a name before it is made; a failed write is traced and the run goes on.
    void note(const RunContext& run, const std::string& kind, const std::string& path) const;
    // Empties the record: the run has removed what it made.
    void clear() const;

private:
    int m_fd;
};

// Removes what the record text names, each only when its name is one a run of this task makes in the task's
// backup folder: "backup" an eight-digit ".tmp" file, "slot" a slot of the task there (only its zip library
// temporaries "<slot>.zip." + six letters or digits are removed), "verify" a ".quorvel-verify-" + six letters or
// digits folder that this user owns. Links are removed as links. Each removal is traced; when anything was removed,
// or could not be, one error line says so.
void RemoveLeftovers(RunContext& run, const std::string& record);
