#pragma once

#include "ChildProgram.h"
#include "Firebird.h"
#include "TempDir.h"
#include "core/Task.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a finished program ended and what it printed.
struct ProgramOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A datagram socket standing in for systemd's notify socket or the system log.
class DatagramSocket {
public:
    explicit DatagramSocket(const std::string& path);
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // The next datagram, or nothing when none comes within the time.
    std::optional<std::string> receive(std::chrono::milliseconds time);
    // Receives until a datagram holds line as one of its lines; every datagram received is kept in seen.
    bool waitForLine(const std::string& line, std::chrono::milliseconds time);

    std::vector<std::string> seen;

private:
    UniqueFd m_fd;
};

// The environment of the test process without NOTIFY_SOCKET, plus the extra "NAME=value" entries (which replace
// the test process's entries of the same names).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra = {});

// A program folder of its own: a copy of quorsvc (the product, or the test build) beside its QUORMAN.CFG, a real
// database and backup folders.
class ServiceFolder {
public:
    // testBuild: the copy is the build of quorsvc with test places for systemd and the system log.
    explicit ServiceFolder(bool testBuild = false, const std::string& subfolder = "");

    std::string program() const { return m_folder + "/quorsvc"; }
    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    const std::string& folder() const { return m_folder; }

    // A file-target task backing up the folder's database (created at the first call) into backup folder
    // "backups<number>": plain set of one slot, every day, enabled, due at hour:minute.
    TGBAKTask task(int number, int hour, int minute);
    std::string backupFolder(int number) const { return file("backups" + std::to_string(number)); }
    std::string database() const { return file("sales.fdb"); }
    // Writes [Options] (GBAKFldr, trace on) and the tasks.
    void writeConfiguration(const std::vector<std::pair<int, TGBAKTask>>& tasks, const std::string& gbakFolder);

    // Runs the copy with arguments and waits (bounded) for its end.
    ProgramOutput run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {});

    std::vector<std::string> traceMessages() const;

private:
    TempDir m_dir;
    std::string m_folder;
    bool m_databaseMade = false;
};

// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> FilesIn(const std::string& folder);

// Local hour and minute minutes from now; waits first into the next minute when fewer than margin seconds are
// left of the current one, so that a minute the test computes is still the current one when the program looks.
struct LocalMinute {
    int hour;
    int minute;
    int weekday;
};
LocalMinute CurrentMinuteWithMargin(int marginSeconds);
LocalMinute MinutesFromNow(int minutes);

// Directory of the test's data files (scripts).
std::string TestDataFile(const std::string& name);
