#include "Process.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// ioprio_set(2) has no glibc wrapper.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassIdle = 3;
constexpr int IoprioClassShift = 13;

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The path to execute, or "" when a bare name is found nowhere in PATH.
std::string resolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (isExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Runs in the child between fork and exec: async-signal-safe calls only. Reports errno through the pipe.
[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp, const LaunchRequest& launch,
                            int errorPipe) {
    ::setpgid(0, 0);
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0 && devNull != 0) {
        ::dup2(devNull, 0);
        ::close(devNull);
    }
    if (launch.outputFd >= 0) {
        ::dup2(launch.outputFd, 1);
        ::dup2(launch.outputFd, 2);
    }
    ::setpriority(PRIO_PROCESS, 0, launch.niceValue); // a raise refused without the right is not an error
    if (launch.idleIoClass)
        ::syscall(SYS_ioprio_set, IoprioWhoProcess, 0, IoprioClassIdle << IoprioClassShift);
    if (launch.fileCreationMask)
        ::umask(*launch.fileCreationMask);
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, envp);
    int error = errno;
    ssize_t written = ::write(errorPipe, &error, sizeof error);
    (void)written;
    ::_exit(127);
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

void ChildSlot::terminate(int sig) {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_group > 0)
        ::killpg(m_group, sig);
}

bool ChildSlot::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

bool ChildSlot::attach(pid_t pid) {
    std::lock_guard lock(m_mutex);
    m_group = pid;
    if (m_stopped)
        ::killpg(pid, SIGTERM);
    return !m_stopped;
}

void ChildSlot::detach() {
    std::lock_guard lock(m_mutex);
    m_group = -1;
}

ProcessResult RunAndWaitProcess(const LaunchRequest& launch, ChildSlot* slot, const std::function<void()>& onStarted) {
    ProcessResult result;
    if (slot && slot->stopped()) {
        result.error = ECANCELED;
        return result;
    }
    std::string path = resolveProgram(launch.program);
    if (path.empty()) {
        result.error = ENOENT;
        return result;
    }
    std::vector<std::string> arguments =
        launch.arguments.empty() ? std::vector<std::string>{launch.program} : launch.arguments;
    std::vector<std::string> environment;
    if (launch.environment) {
        environment = *launch.environment;
    } else {
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
    }
    auto argv = pointers(arguments);
    auto envp = pointers(environment);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    pid_t pid = ::fork();
    if (pid < 0) {
        result.error = errno;
        return result;
    }
    if (pid == 0)
        execChild(path.c_str(), argv.data(), envp.data(), launch, writeEnd.get());
    // Also set here, so the group exists before anyone may signal it.
    ::setpgid(pid, pid);
    writeEnd.reset();
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(readEnd.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        waitForExit(pid);
        result.error = childError;
        return result;
    }
    result.started = true;
    if (slot)
        slot->attach(pid);
    if (onStarted)
        onStarted();
    result.exitStatus = waitForExit(pid);
    if (slot)
        slot->detach();
    return result;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    bool inQuotes = false;
    bool inPart = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inPart = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (inPart)
                parts.push_back(current);
            current.clear();
            inPart = false;
        } else {
            current += c;
            inPart = true;
        }
    }
    if (inPart)
        parts.push_back(current);
    return parts;
}
