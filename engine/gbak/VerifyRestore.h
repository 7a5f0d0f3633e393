#pragma once

#include "GbakCommand.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class ChildSlot;

// What a test restore of a finished backup needs: the GBAK program, the backup file, the task's credentials
// and priority, and the environment the child starts from.
struct VerifyRequest {
    std::string gbakProgram;
    std::string backupFile;
    GbakCredentials credentials;
    ProcessPriority priority;
    std::vector<std::string> baseEnvironment;
    // Told the scratch folder's path as soon as it is made, before anything is written into it.
    std::function<void(const std::string& folder)> scratchMade;
};

struct VerifyOutcome {
    bool ok = false;
    // The restore ran (false: GBAK could not be started, or the scratch folder could not be made).
    bool started = false;
    int exitStatus = 0;
    // Why the restore failed: the system's error text, or the last lines GBAK wrote to its output.
    std::string detail;
    // The restore failed with the scratch folder's file system (the backup's) left without space: GBAK's own
    // words about it may be lost, as its output file is in the same folder.
    bool outOfSpace = false;
    std::chrono::milliseconds duration{0};
};

// Restores the backup with "gbak -c" into a scratch database and removes it again. The scratch database lives
// in a private folder (mode 0700) made beside the backup, where the space for backups is, with its own
// FIREBIRD_LOCK folder; GBAK reads standard input from /dev/null, so a truncated backup ends it instead of
// leaving it waiting for the next volume. The credentials reach GBAK through its environment only. The
// folder and everything GBAK left in it are removed whatever the outcome.
VerifyOutcome VerifyBackupByRestore(const VerifyRequest& request, ChildSlot* children);
