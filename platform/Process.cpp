#include "Process.h"

#include "platform/FileKind.h"
#include "platform/InheritedFds.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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
        if (IsExecutableFile(candidate))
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
// parent is the process to die with, -1 for none.
[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp, const LaunchRequest& launch,
                            int outputFd, int errorPipe, pid_t parent) {
    ::setpgid(0, 0);
    if (parent > 0) {
        // Killed when the thread that started it ends, which waits for it: so only when the program dies (killed,
        // crashed). A parent that died before this line is caught by the second test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    }
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    if (launch.inputFd >= 0) {
        ::dup2(launch.inputFd, 0);
    } else {
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0 && devNull != 0) {
            ::dup2(devNull, 0);
            ::close(devNull);
        }
    }
    if (launch.outputFd >= 0) {
        ::dup2(launch.outputFd, 1);
        ::dup2(launch.outputFd, 2);
    } else {
        if (launch.output == ChildOutput::Discard)
            outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (launch.output != ChildOutput::Inherit && outputFd >= 0) {
            ::dup2(outputFd, 1);
            ::dup2(outputFd, 2);
        }
    }
    ::setpriority(PRIO_PROCESS, 0, launch.niceValue); // a raise refused without the right is not an error
    if (launch.idleIoClass)
        ::syscall(SYS_ioprio_set, IoprioWhoProcess, 0, IoprioClassIdle << IoprioClassShift);
    if (launch.fileCreationMask)
        ::umask(*launch.fileCreationMask);
    MarkInheritedFdsCloseOnExec();
    ::execve(path, argv, envp);
    int error = errno;
    ssize_t written = ::write(errorPipe, &error, sizeof error);
    (void)written;
    ::_exit(127);
}

int decodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return decodeStatus(status);
}

struct Spawned {
    pid_t pid = -1;
    int error = 0;
};

// Starts the program in a process group of its own and returns once it runs (or with the errno of the failed
// start). outputFd is the write end of the capture pipe when the launch captures the output. With
// endWithThread, the program is killed when the calling thread ends: only for a caller that waits for it.
Spawned spawnChild(const LaunchRequest& launch, int outputFd, bool endWithThread) {
    std::string path = resolveProgram(launch.program);
    if (path.empty())
        return {-1, ENOENT};
    std::vector<std::string> arguments =
        launch.arguments.empty() ? std::vector<std::string>{launch.program} : launch.arguments;
    std::vector<std::string> environment;
    if (launch.environment) {
        environment = *launch.environment;
    } else {
        environment = CurrentEnvironment();
    }
    auto argv = pointers(arguments);
    auto envp = pointers(environment);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {-1, errno};
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t parent = endWithThread ? ::getpid() : -1;
    pid_t pid = ::fork();
    if (pid < 0)
        return {-1, errno};
    if (pid == 0)
        execChild(path.c_str(), argv.data(), envp.data(), launch, outputFd, writeEnd.get(), parent);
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
        return {-1, childError};
    }
    return {pid, 0};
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
    const Spawned child = spawnChild(launch, -1, true);
    if (child.pid < 0) {
        result.error = child.error;
        return result;
    }
    result.started = true;
    if (slot)
        slot->attach(child.pid);
    if (onStarted)
        onStarted();
    result.exitStatus = waitForExit(child.pid);
    if (slot)
        slot->detach();
    return result;
}

BackgroundProcess::BackgroundProcess(const LaunchRequest& launch) {
    UniqueFd writeEnd;
    if (launch.output == ChildOutput::Capture) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            m_error = errno;
            return;
        }
        m_outputFd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        // Only the parent's end: the program writes to a blocking pipe as usual.
        ::fcntl(m_outputFd.get(), F_SETFL, O_NONBLOCK);
    }
    const Spawned child = spawnChild(launch, writeEnd.get(), false);
    m_pid = child.pid;
    m_error = child.error;
    if (m_pid < 0)
        m_outputFd.reset();
}

BackgroundProcess::~BackgroundProcess() {
    while (!waitFor(std::chrono::hours(1))) {
    }
}

BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_error(other.m_error), m_exitStatus(other.m_exitStatus),
      m_outputFd(std::move(other.m_outputFd)), m_output(std::move(other.m_output)) {}

bool BackgroundProcess::waitFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (m_pid > 0) {
        readOutput();
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_exitStatus = done == m_pid ? decodeStatus(status) : -1;
            m_pid = -1;
            readOutput();
            // A descendant may still hold the pipe open: what it writes later is not waited for.
            m_outputFd.reset();
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Output wakes the wait early; the end of the program is looked for every 10 ms.
        pollfd ready{m_outputFd.get(), POLLIN, 0};
        ::poll(&ready, m_outputFd ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 10)));
    }
    return true;
}

void BackgroundProcess::terminate(int sig) {
    if (m_pid > 0)
        ::killpg(m_pid, sig);
}

void BackgroundProcess::readOutput() {
    char buffer[4096];
    while (m_outputFd) {
        const ssize_t n = ::read(m_outputFd.get(), buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            m_outputFd.reset();
        } else if (errno != EINTR) {
            return; // EAGAIN: nothing more for now
        }
    }
}

BoundedResult RunProcessWithin(const LaunchRequest& launch, std::chrono::milliseconds bound) {
    BackgroundProcess process(launch);
    BoundedResult result;
    result.started = process.started();
    result.error = process.error();
    if (!process.waitFor(bound)) {
        result.timedOut = true;
        process.terminate(SIGKILL);
        process.waitFor(std::chrono::hours(1));
    }
    result.exitStatus = process.exitStatus();
    result.output = process.output();
    return result;
}

std::string FindProgram(const std::string& program) {
    return resolveProgram(program);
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

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    return environment;
}
