#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Where a started program's standard output and standard error go.
enum class ChildOutput {
    Inherit, // this program's own
    Discard, // /dev/null
    Capture, // a pipe the parent reads (BackgroundProcess::output, RunProcessWithin)
};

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
    ChildOutput output = ChildOutput::Inherit;
    // When set, the child's standard output and error go to this open descriptor (the caller keeps it), whatever
    // output says.
    int outputFd = -1;
    // When set, the child reads its standard input from this open descriptor (the caller keeps it) instead of
    // /dev/null.
    int inputFd = -1;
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

// Starts the program in a process group of its own, standard input from /dev/null (or inputFd), standard output and
// error inherited, no other descriptor passed on, and waits until it has ended (no time limit). A program that cannot
// be started (missing, not executable, exec refused) gives started = false with the errno. With a slot, the
// child's group can be ended from another thread while this one waits. onStarted is called once the program
// runs, before the wait. The program is killed (SIGKILL) when its parent dies before it has ended, however the
// parent dies: nothing would wait for it or use what it makes.
ProcessResult RunAndWaitProcess(const LaunchRequest& launch, ChildSlot* slot = nullptr,
                                const std::function<void()>& onStarted = {});

// The file a program name stands for, as a start would find it: a name holding "/" is itself, a bare name the
// first executable file of that name in PATH; "" when there is none.
std::string FindProgram(const std::string& program);

// This process's environment, as NAME=value entries.
std::vector<std::string> CurrentEnvironment();

// Splits a stored command text into program and arguments: blanks separate, double quotes group (and are
// removed), nothing is expanded. An empty or blank text gives an empty vector.
std::vector<std::string> SplitCommandLine(const std::string& text);

// A program started in the background, with the same rules as RunAndWaitProcess (own process group, /dev/null or
// inputFd as input, no other descriptor passed on). The destructor waits for a program that is still running.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const LaunchRequest& launch);
    ~BackgroundProcess();
    BackgroundProcess(BackgroundProcess&& other) noexcept;
    BackgroundProcess& operator=(BackgroundProcess&&) = delete;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return m_error == 0; }
    // errno of the failed start.
    int error() const { return m_error; }
    // Waits until the program has ended or the time has passed, collecting captured output meanwhile. True when
    // the program has ended (or never started).
    bool waitFor(std::chrono::milliseconds time);
    // Exit code, or 128 + signal number; -1 until the program has ended.
    int exitStatus() const { return m_exitStatus; }
    // Standard output and error so far, when captured.
    const std::string& output() const { return m_output; }
    // Sends sig to the program's process group while it runs.
    void terminate(int sig);

private:
    void readOutput();

    pid_t m_pid = -1;
    int m_error = 0;
    int m_exitStatus = -1;
    UniqueFd m_outputFd;
    std::string m_output;
};

// How a program run with a time bound ended.
struct BoundedResult {
    bool started = false;
    int error = 0;         // errno of the failed start when started is false
    int exitStatus = -1;   // exit code, or 128 + signal number when a signal ended it
    bool timedOut = false; // the bound passed and the program's group was killed
    std::string output;    // standard output and error, when captured
};

// Runs the program and waits at most bound for its end; when the bound passes, the program's group is killed
// and timedOut is set.
BoundedResult RunProcessWithin(const LaunchRequest& launch, std::chrono::milliseconds bound);
