#include "ServiceManager.h"

#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

int decodeStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Starts argv with standard input from /dev/null and standard output and error into outputFd (or /dev/null
// when it is negative). Returns the child's pid, or -errno.
pid_t spawn(const std::vector<std::string>& argv, int outputFd) {
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), outputFd, 1);
        posix_spawn_file_actions_adddup2(actions.get(), outputFd, 2);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    return error == 0 ? pid : -error;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return decodeStatus(status);
}

std::string lastLine(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return {};
    const size_t start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

Status errnoFailure(int error) {
    return Status::failure(SystemErrorText(error));
}

// Writes path through a temporary file that is linked into place, so the unit is never half-written and
// an existing file is never replaced.
Status writeNewFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return errnoFailure(errno);
    Status written = WriteAll(fd.get(), text) ? Status::success() : errnoFailure(errno);
    if (written && ::fsync(fd.get()) != 0)
        written = errnoFailure(errno);
    fd.reset();
    if (written && ::link(temporary.c_str(), path.c_str()) != 0)
        written = errnoFailure(errno);
    ::unlink(temporary.c_str());
    return written;
}

} // namespace

SystemctlJob::~SystemctlJob() {
    if (m_pid > 0)
        m_exitStatus = waitExit(m_pid);
}

SystemctlJob::SystemctlJob(SystemctlJob&& other) noexcept : m_pid(other.m_pid), m_exitStatus(other.m_exitStatus) {
    other.m_pid = -1;
}

bool SystemctlJob::waitFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR)) {
            m_exitStatus = done == m_pid ? decodeStatus(status) : -1;
            m_pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

SystemdServiceManager::SystemdServiceManager(SystemdSetup setup, std::string unitName)
    : m_setup(std::move(setup)), m_unitName(std::move(unitName)), m_unitPath(m_setup.unitFolder + "/" + m_unitName) {}

Status SystemdServiceManager::open() const {
    struct stat info {};
    if (::lstat(m_setup.runtimeFolder.c_str(), &info) != 0)
        return errnoFailure(errno);
    return S_ISDIR(info.st_mode) ? Status::success() : errnoFailure(ENOTDIR);
}

Status SystemdServiceManager::openUnit() const {
    struct stat info {};
    return ::stat(m_unitPath.c_str(), &info) == 0 ? Status::success() : errnoFailure(errno);
}

Status SystemdServiceManager::createUnit(const std::string& text) {
    if (Status written = writeNewFile(m_unitPath, text); !written)
        return written;
    Status registered = systemctl({"daemon-reload"});
    if (registered)
        registered = systemctl({"enable", m_unitName});
    if (!registered) {
        ::unlink(m_unitPath.c_str());
        std::ignore = systemctl({"daemon-reload"});
    }
    return registered;
}

Status SystemdServiceManager::deleteUnit() {
    if (Status disabled = systemctl({"disable", m_unitName}); !disabled)
        return disabled;
    if (::unlink(m_unitPath.c_str()) != 0)
        return errnoFailure(errno);
    return systemctl({"daemon-reload"});
}

bool SystemdServiceManager::isActive() const {
    return systemctl({"is-active", "--quiet", m_unitName}).ok();
}

SystemctlJob SystemdServiceManager::startStop() const {
    SystemctlJob job;
    const pid_t pid = spawn({m_setup.systemctl, "--no-ask-password", "stop", m_unitName}, -1);
    job.m_pid = pid > 0 ? pid : -1;
    return job;
}

std::optional<std::string> SystemdServiceManager::activeState() const {
    std::string output;
    if (!systemctl({"show", "--property=ActiveState", "--value", m_unitName}, &output))
        return std::nullopt;
    const std::string state = lastLine(output);
    return state.empty() ? std::nullopt : std::optional<std::string>(state);
}

Status SystemdServiceManager::systemctl(std::initializer_list<std::string> arguments, std::string* output) const {
    std::vector<std::string> argv = {m_setup.systemctl, "--no-ask-password", "--no-pager"};
    argv.insert(argv.end(), arguments);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errnoFailure(errno);
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t pid = spawn(argv, writeEnd.get());
    writeEnd.reset();
    if (pid < 0)
        return errnoFailure(-pid);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    const int exit = waitExit(pid);
    if (output)
        *output = text;
    if (exit == 0)
        return Status::success();
    const std::string message = lastLine(text);
    return Status::failure(message.empty() ? "systemctl exited with code " + std::to_string(exit) : message);
}

bool StartedByServiceManager() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

bool NotifyServiceManager(const std::string& state) {
    return sd_notify(0, state.c_str()) > 0;
}
