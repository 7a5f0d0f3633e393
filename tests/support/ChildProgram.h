#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program a test starts (servers, quorsvc, tools), killed in the destructor when it is still running.
class ChildProgram {
public:
    // Starts argv[0] (a path; a bare name is looked up in PATH) with the complete environment given (nullopt: the
    // test's own), standard input from inputFile (/dev/null when empty), standard output into outputFile and
    // standard error into errorFile (into outputFile too when errorFile is empty). Throws std::runtime_error when it
    // cannot start.
    ChildProgram(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& environment,
                 const std::string& outputFile, const std::string& errorFile = {}, const std::string& inputFile = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return m_pid; }
    // Until its end has been seen by waitExit or stop.
    bool running() const { return m_pid > 0; }
    void signal(int sig) const;
    // The exit code (128 + the signal number when a signal ended it) when the program ends within the time, else
    // nothing.
    std::optional<int> waitExit(std::chrono::milliseconds time);
    // SIGTERM, then SIGKILL when it has not ended within grace; returns once it has ended.
    void stop(std::chrono::milliseconds grace);

private:
    pid_t m_pid = -1;
};

// Runs argv (no shell) with the extra "NAME=value" environment entries, standard input from /dev/null and
// standard output and error into output (when given). Returns the exit code (128 + the signal number when a signal
// ended it), or -1 when it could not run.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
               std::string* output = nullptr);

// The test's own environment without the variables named in dropped, with the extra "NAME=value" entries in place
// of its own entries of those names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra,
                                         const std::vector<std::string>& dropped = {});
