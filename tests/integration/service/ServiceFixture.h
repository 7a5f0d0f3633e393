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

// Local hour and minute, and the weekday (0 Sunday).
struct LocalMinute {
    int hour;
    int minute;
    int weekday;
};

// The clock of the test build of quorsvc (QUORVEL_TEST_CLOCK_OFFSET_MS): the system clock moved so that, when the
// object is made, it shows the given second of the current local minute (of the minute minutesAhead later). It
// runs on with the system clock, and every program started with its environment shares it: the test knows the
// program's minute without waiting for one, and the next minute begins 60 - second seconds after the object was
// made.
class ServiceClock {
public:
    explicit ServiceClock(int second, int minutesAhead = 0);
    std::chrono::system_clock::time_point now() const;
    // The local minute the clock shows minutes from now.
    LocalMinute minute(int minutes = 0) const;
    std::string environment() const;

private:
    std::chrono::milliseconds m_offset;
};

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

    // Programs of the test build started by the folder run on the clock.
    void useClock(const ServiceClock& clock) { m_clockEnvironment = clock.environment(); }
    // The environment of a program started in the folder: ChildEnvironment(extra) and the clock's.
    std::vector<std::string> environment(std::vector<std::string> extra = {}) const;

    // Runs the copy with arguments and waits (bounded) for its end.
    ProgramOutput run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {});
    // The same with input as its standard input.
    ProgramOutput runWithInput(const std::vector<std::string>& args, const std::string& input,
                               const std::vector<std::string>& extraEnvironment = {});

    std::vector<std::string> traceMessages() const;

private:
    TempDir m_dir;
    std::string m_folder;
    bool m_databaseMade = false;
    std::string m_clockEnvironment;
};

// Whether text holds part.
bool contains(const std::string& text, const std::string& part);

// Local hour and minute minutes from now on the system clock; CurrentMinuteWithMargin waits first into the next
// minute when fewer than margin seconds are left of the current one, so that a minute the test computes is still
// the current one when the program looks (for quorsvc itself, which runs on the system clock).
LocalMinute CurrentMinuteWithMargin(int marginSeconds);
LocalMinute MinutesFromNow(int minutes);

// Directory of the test's data files (scripts).
std::string TestDataFile(const std::string& name);
