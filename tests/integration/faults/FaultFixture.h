#pragma once

#include "Peer.h"
#include "ServiceFixture.h" // ChildProgram, DatagramSocket, ChildEnvironment (tests/integration/service)
#include "TempDir.h"
#include "TestMount.h"
#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A database big enough that its backup does not compress (about 4 MB) and the state of task 1's slot after
// earlier runs of the product: the unzipped backup sales_1.001 of a run without zip and the archive
// sales_1.001.zip of a zipped run, each in the backup and the mirror folder; the archive on the FTP server too.
// Made once for a build of quorsvc and kept in the build tree.
struct PreviousRuns {
    std::string database;                     // the database file to copy
    std::map<std::string, std::string> files; // relative path in a test folder -> bytes
    size_t backupSize = 0;                    // bytes of one backup of the database
};
const PreviousRuns& previousRuns();

// Writes executable text to path.
void writeScript(const std::string& path, const std::string& text);

// A program folder with a copy of quorsvc, its QUORMAN.CFG, a copy of the database (sales.fdb), the backup
// folder "backup", the mirror folder "mirror", the run log folder "logs" and an FTP home "ftp-home".
class FaultFolder {
public:
    explicit FaultFolder(bool testBuild);

    std::string file(const std::string& relative) const { return m_dir.file(relative); }
    const std::string& path() const { return m_dir.path(); }
    std::string program() const { return file("quorsvc"); }

    // Task 1: plain set of one slot, every day, due at hour:minute, zipped with ZipPassword and the run log,
    // mirrored, run log in logs/sales.log.
    TGBAKTask task(int hour, int minute) const;
    void writeConfiguration(const TGBAKTask& task, const SchedulerOptions& options) const;
    // Copies the files of previousRuns() whose path starts with prefix (all when empty) into this folder.
    void copyPrevious(const std::string& prefix = "") const;
    // Every regular file below the folder (relative path -> bytes), mounts included.
    std::map<std::string, std::string> snapshot() const;
    // Trace messages without their time stamps.
    std::vector<std::string> traceMessages() const;
    // Messages of Error_1.log without their time stamps.
    std::vector<std::string> errorMessages() const;
    // Processes (pid and command line) whose command line names a file of this folder, the test's own children
    // aside.
    std::vector<std::pair<pid_t, std::string>> programsLeft() const;

    static inline const std::string ZipPassword = "Zip-fault-5t";

private:
    TempDir m_dir;
};

// Every process below root (children, grandchildren, ...), with its command line (NULs as blanks).
std::vector<std::pair<pid_t, std::string>> processTree(pid_t root);

// True when 7-Zip tests the archive with the password without an error.
bool archiveIsComplete(const std::string& archive, const std::string& password, std::string& log);
