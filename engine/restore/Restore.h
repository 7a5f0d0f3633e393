#pragma once

#include "engine/gbak/GbakCommand.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a restore needs: the folder of gbak and gfix, the backup (a zip archive when its name ends in ".zip"),
// the target, and the task's password, credentials and priority.
struct RestoreRequest {
    std::string gbakFolder;
    std::string backupFile;
    std::string zipPassword;
    // A database file, or a server connection string ("host:/path", "host/port:path").
    std::string target;
    bool replace = false;
    GbakCredentials credentials;
    ProcessPriority priority;
    std::vector<std::string> baseEnvironment;
    // Where gbak's messages are written once it has ended (empty: nowhere).
    std::string logFile;
};

struct RestoreProgress {
    uint64_t bytesRead = 0;  // of the backup, handed to gbak so far
    uint64_t totalBytes = 0; // of the backup (a zipped backup: its uncompressed size)
    std::chrono::milliseconds elapsed{0};
    // gbak's lines since the last report.
    std::vector<std::string> lines;
};

enum class RestoreResult { Restored, Failed, Stopped };

struct RestoreOutcome {
    RestoreResult result = RestoreResult::Failed;
    // Why it failed or was refused: gbak's or gfix's words, or the system's; empty when restored.
    std::string detail;
    // What was done to the target, for the log and the user: "Restored into ...", "Replaced ...".
    std::string summary;
    std::chrono::milliseconds duration{0};
};

// True when the target names a database through a server ("host:path"), false for a file of this machine.
bool IsServerTarget(const std::string& target);

// The file the old database is kept under while a replacement is swapped in.
std::string BeforeRestoreName(const std::string& database);

// Restores the backup with "gbak -c -v stdin TEMPORARY": the backup is read here (a zipped one through the
// archive, decrypted and inflated piece by piece, never written out) and handed to gbak's standard input.
// The credentials reach gbak and gfix through their environment only; gbak's own replace switch is never used.
//
// A file target is built under a temporary name beside it and renamed into place only after gbak succeeded, so a
// failed or stopped restore leaves nothing half-made (the temporary database is removed) and the target as it
// was:
//   - a target that exists is refused unless replace is set;
//   - with replace, once gbak has succeeded, the old database is shut down for exclusive use with
//     "gfix -shut full -attach 0", which refuses while anyone is attached or a server holds the file (gfix's
//     refusal is then the outcome and the old database stays as it was; "-force" is not used: it ends the
//     attachments of a server's users even when gfix then reports a failure); the new database takes the old one's
//     owner, group and mode, the old file is renamed to <name>.before-restore, the new one renamed into place and both
//     flushed, and only then is <name>.before-restore removed. A failed swap puts the old database back and brings it
//     online again.
// A server target cannot be renamed into place: it needs replace, and gbak restores straight into it (gbak
// refuses a database that already exists there).
// stop is polled while gbak runs: when it turns true, gbak's process group is ended and the restore is Stopped.
// onProgress is called from this thread about every 200 ms while gbak runs.
RestoreOutcome RestoreDatabase(const RestoreRequest& request, const std::atomic<bool>& stop,
                               const std::function<void(const RestoreProgress&)>& onProgress = {});
