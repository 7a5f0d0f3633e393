/*
 * Starts and tracks child processes with posix_spawnp, sending their standard streams into files
 * instead of pipes, so nothing has to read while the child runs. The constructor sets m_pid, and
 * waitExit and stop set it back to -1 once the end has been reaped. The destructor kills and reaps
 * a child still running, so no zombie is left behind. runProgram combines these with a temporary
 * output file and EnvironmentWith to run a tool to its end and return its exit code and text.
 */
#include "ChildProgram.h"

#include "TempDir.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

// The pointers point into texts, so texts must outlive the result; the trailing nullptr ends the
// list as exec requires.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const std::string& text : texts)
        result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

// With block false, WNOHANG makes waitpid return 0 while the child still runs, which gives
// nullopt; a child ended by signal 9 gives 137.
std::optional<int> reap(pid_t pid, bool block) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (done != pid)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::optional<std::vector<std::string>>& environment, const std::string& outputFile,
                           const std::string& errorFile, const std::string& inputFile) {
    if (argv.empty())
        throw std::runtime_error("no program to start");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 are opened in the child before exec; standard output is created or
    // truncated with mode 0644.
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errorFile.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = posix_spawnp(&m_pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(),
                                   environment ? pointers(*environment).data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // Reset so the destructor never signals a process that was not started.
        m_pid = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + SystemErrorText(error));
    }
}

ChildProgram::~ChildProgram() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap(m_pid, true);
    }
}

void ChildProgram::signal(int sig) const {
    if (m_pid > 0)
        ::kill(m_pid, sig);
}

std::optional<int> ChildProgram::waitExit(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (m_pid > 0) {
        // Polls every 10 ms instead of blocking so the deadline holds; a zero time still checks
        // once.
        if (auto code = reap(m_pid, false)) {
            m_pid = -1;
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

void ChildProgram::stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // waitExit has already set m_pid to -1 when the program ended within grace.
    if (waitExit(grace))
        return;
    ::kill(m_pid, SIGKILL);
    reap(m_pid, true);
    m_pid = -1;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra,
                                         const std::vector<std::string>& dropped) {
    auto named = [](const std::string& entry, const std::string& name) {
        // Matches only "NAME=" at the start, so the name PATH does not match an entry "PATHX=...".
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    };
    auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        // An inherited entry is left out when extra supplies the same name or dropped lists it;
        // the extra entries are appended afterwards.
        return std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return named(e, name); }) ||
               std::any_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return named(entry, d); });
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
               std::string* output) {
    TempDir scratch;
    std::string outputFile = scratch.file("output");
    std::optional<int> code;
    try {
        ChildProgram program(argv, EnvironmentWith(extraEnvironment), outputFile);
        code = program.waitExit(std::chrono::hours(24));
    } catch (const std::exception&) {
        // A program that cannot start gives -1 and leaves output untouched.
        return -1;
    }
    if (output)
        *output = readFile(outputFile);
    return code.value_or(-1);
}
