#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What to start: a program with its argument vector, never through a shell.
struct LaunchRequest {
    // Path of the program; a name without "/" is looked up in PATH.
    std::string program;
    // The whole argument vector, arguments[0] included (empty: {program}).
    std::vector<std::string> arguments;
    // Complete environment as "NAME=value" entries; nullopt: this program's own environment.
    std::optional<std::vector<std::string>> environment;
    // Scheduling: nice value (a negative one only when permitted) and the idle I/O class.
    int niceValue = 0;
    bool idleIoClass = false;
    // File-creation mask of the program; nullopt: this program's own.
    std::optional<mode_t> fileCreationMask;
    // When set, the child's standard output and error go to this open descriptor (the caller keeps it).
    int outputFd = -1;
};

// How a started program ended.
struct ProcessResult {
    bool started = false;
    int error = 0;      // errno of the failed start when started is false
    int exitStatus = 0; // exit code, or 128 + signal number when a signal ended it
};

// The process group of a run's current child, so another thread can end it. A stopped slot starts nothing
// more: later starts fail with ECANCELED.
class ChildSlot {
public:
    // Sends sig to the current child's process group and marks the slot stopped.
    void terminate(int sig);
    bool stopped() const;

private:
    friend ProcessResult RunAndWaitProcess(const LaunchRequest& launch, ChildSlot* slot,
                                           const std::function<void()>& onStarted);
    bool attach(pid_t pid);
    void detach();

    mutable std::mutex m_mutex;
    pid_t m_group = -1;
    bool m_stopped = false;
};

// Starts the program in a process group of its own, standard input from /dev/null, standard output and error
// inherited, no other descriptor passed on, and waits until it has ended (no time limit). A program that cannot
// be started (missing, not executable, exec refused) gives started = false with the errno. With a slot, the
// child's group can be ended from another thread while this one waits. onStarted is called once the program
// runs, before the wait.
ProcessResult RunAndWaitProcess(const LaunchRequest& launch, ChildSlot* slot = nullptr,
                                const std::function<void()>& onStarted = {});

// Splits a stored command text into program and arguments: blanks separate, double quotes group (and are
// removed), nothing is expanded. An empty or blank text gives an empty vector.
std::vector<std::string> SplitCommandLine(const std::string& text);
