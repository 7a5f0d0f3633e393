#include "ServiceFixture.h"

#include "core/ConfigWriter.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const std::string& text : texts)
        result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

// Starts argv with /dev/null as input, standard output into outFile and standard error into errFile.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& outFile, const std::string& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(), pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

std::optional<int> reap(pid_t pid, bool block) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (done != pid)
        return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::string& outputFile)
    : m_pid(spawnProgram(argv, environment, outputFile, outputFile + ".err")) {}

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
        if (auto code = reap(m_pid, false)) {
            m_pid = -1;
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

DatagramSocket::DatagramSocket(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::strcpy(address.sun_path, path.c_str());
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path + ": " + std::strerror(errno));
}

DatagramSocket::~DatagramSocket() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::string> DatagramSocket::receive(std::chrono::milliseconds time) {
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(time.count())) != 1)
        return std::nullopt;
    char buffer[8192];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    seen.emplace_back(buffer, static_cast<size_t>(n));
    return seen.back();
}

bool DatagramSocket::waitForLine(const std::string& line, std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const std::optional<std::string> message = receive(left);
        if (!message)
            return false;
        std::istringstream lines(*message);
        for (std::string part; std::getline(lines, part);)
            if (part == line)
                return true;
    }
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    // An extra entry replaces the test's own entry of that name.
    auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        return name == "NOTIFY_SOCKET=" ||
               std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.starts_with(name); });
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

ServiceFolder::ServiceFolder(bool testBuild, const std::string& subfolder)
    : m_folder(subfolder.empty() ? m_dir.path() : m_dir.path() + "/" + subfolder) {
    fs::create_directories(m_folder);
    fs::copy_file(testBuild ? QUORSVC_TESTBUILD_PATH : QUORSVC_PATH, program());
}

TGBAKTask ServiceFolder::task(int number, int hour, int minute) {
    if (!m_databaseMade) {
        const Status made = firebird::createDatabase(database(), 5);
        if (!made)
            throw std::runtime_error("cannot create the test database: " + made.error());
        m_databaseMade = true;
    }
    fs::create_directories(backupFolder(number));
    TGBAKTask task;
    task.Database = database();
    task.UserName = firebird::User;
    task.Password = firebird::Password;
    task.File = true;
    task.LocalFldr = backupFolder(number);
    task.Plain = true;
    task.Preserved = 1;
    task.Monday = task.Tuesday = task.Wednesday = task.Thursday = task.Friday = task.Saturday = task.Sunday = true;
    task.Time = hour;
    task.Minute = minute;
    task.Enabled = true;
    return task;
}

void ServiceFolder::writeConfiguration(const std::vector<std::pair<int, TGBAKTask>>& tasks,
                                       const std::string& gbakFolder) {
    SchedulerOptions options;
    options.GBAKFldr = gbakFolder;
    options.Trace = true;
    const std::string path = file("QUORMAN.CFG");
    if (Status written = WriteOptions(path, options, false); !written)
        throw std::runtime_error(written.error());
    for (const auto& [number, task] : tasks)
        if (Status written = WriteTask(path, std::to_string(number), task, false); !written)
            throw std::runtime_error(written.error());
}

ProgramOutput ServiceFolder::run(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = file("program.out");
    ChildProgram child(argv, ChildEnvironment(extra), out);
    ProgramOutput result;
    result.exitCode = child.waitExit(std::chrono::seconds(60)).value_or(-1);
    result.out = readFile(out);
    result.err = readFile(out + ".err");
    return result;
}

std::vector<std::string> ServiceFolder::traceMessages() const {
    std::vector<std::string> messages;
    std::ifstream in(file("Trace.log"));
    for (std::string line; std::getline(in, line);) {
        const size_t arrow = line.find(" -> ");
        messages.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
    }
    return messages;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

LocalMinute MinutesFromNow(int minutes) {
    const std::time_t now = std::time(nullptr) + 60 * minutes;
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_hour, local.tm_min, local.tm_wday};
}

LocalMinute CurrentMinuteWithMargin(int marginSeconds) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (local.tm_sec > 59 - marginSeconds)
        std::this_thread::sleep_for(std::chrono::seconds(60 - local.tm_sec));
    return MinutesFromNow(0);
}

std::string TestDataFile(const std::string& name) {
    return std::string(SERVICE_TEST_DATA) + "/" + name;
}
