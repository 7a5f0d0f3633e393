/*
 * Fixture for the service's integration tests: it gives each test a folder of its own holding a
 * copy of quorsvc, a Firebird database and QUORMAN.CFG, runs that copy as a child process and
 * collects its exit code and output. DatagramSocket receives the datagrams a child sends to a
 * socket path, and ServiceClock turns a chosen local time into a millisecond offset that the test
 * build reads from its environment. A ServiceFolder is used in order: task() makes the database on
 * its first call, writeConfiguration() writes the tasks, and useClock() must come before run() or
 * environment() for the clock entry to reach the child.
 */
#include "ServiceFixture.h"

#include "TestTasks.h"
#include "TraceLog.h"
#include "core/ConfigWriter.h"
#include "platform/SystemError.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

DatagramSocket::DatagramSocket(const std::string& path) {
    m_fd.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    // The length check above leaves room for the terminating zero, so a path of at most sizeof
    // sun_path - 1 characters is copied whole.
    std::strcpy(address.sun_path, path.c_str());
    if (!m_fd || ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path + ": " + SystemErrorText(errno));
}

std::optional<std::string> DatagramSocket::receive(std::chrono::milliseconds time) {
    pollfd ready{m_fd.get(), POLLIN, 0};
    // Only a result of 1 means the socket is readable; a timeout (0) and a poll error (-1) both
    // give no message.
    if (::poll(&ready, 1, static_cast<int>(time.count())) != 1)
        return std::nullopt;
    char buffer[8192];
    const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    // Each datagram is kept in seen before a copy is returned, so failed assertions can print
    // everything received.
    seen.emplace_back(buffer, static_cast<size_t>(n));
    return seen.back();
}

bool DatagramSocket::waitForLine(const std::string& line, std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        // The time left is recomputed on every round, so datagrams without the line use up the one
        // budget instead of restarting it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        const std::optional<std::string> message = receive(left);
        if (!message)
            return false;
        // A datagram may hold several lines: "READY=1\nSTATUS=Running" matches the line "READY=1".
        std::istringstream lines(*message);
        for (std::string part; std::getline(lines, part);)
            if (part == line)
                return true;
    }
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    return EnvironmentWith(extra, {"NOTIFY_SOCKET"});
}

ServiceFolder::ServiceFolder(bool testBuild, const std::string& subfolder)
    : m_folder(subfolder.empty() ? m_dir.path() : m_dir.path() + "/" + subfolder) {
    fs::create_directories(m_folder);
    fs::copy_file(testBuild ? QUORSVC_TESTBUILD_PATH : QUORSVC_PATH, program());
}

TGBAKTask ServiceFolder::task(int number, int hour, int minute) {
    // The database is created at most once per folder, however many tasks are made.
    if (!m_databaseMade) {
        const Status made = firebird::createDatabase(database(), 5);
        if (!made)
            throw std::runtime_error("cannot create the test database: " + made.error());
        m_databaseMade = true;
    }
    fs::create_directories(backupFolder(number));
    TGBAKTask task = BackupTask(database(), backupFolder(number), hour, minute);
    task.Priority = 0;
    return task;
}

void ServiceFolder::writeConfiguration(const std::vector<std::pair<int, TGBAKTask>>& tasks,
                                       const std::string& gbakFolder) {
    SchedulerOptions options;
    options.GBAKFldr = gbakFolder;
    options.Trace = true;
    if (Status written = WriteTestConfiguration(file("QUORMAN.CFG"), options, tasks); !written)
        throw std::runtime_error(written.error());
}

std::vector<std::string> ServiceFolder::environment(std::vector<std::string> extra) const {
    // The clock entry is present only after useClock(); otherwise the child runs on the system
    // clock.
    if (!m_clockEnvironment.empty())
        extra.push_back(m_clockEnvironment);
    return ChildEnvironment(extra);
}

ProgramOutput ServiceFolder::run(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    return runWithInput(args, {}, extra);
}

ProgramOutput ServiceFolder::runWithInput(const std::vector<std::string>& args, const std::string& input,
                                          const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = file("program.out");
    const std::string in = file("program.in");
    // The input file is written even when input is empty, so the child always has a file as its
    // standard input.
    if (!writeFile(in, input))
        throw std::runtime_error("cannot write " + in);
    ChildProgram child(argv, environment(extra), out, out + ".err", in);
    ProgramOutput result;
    // A child still running after 60 seconds gives no exit code and is reported as -1.
    result.exitCode = child.waitExit(std::chrono::seconds(60)).value_or(-1);
    result.out = readFile(out);
    result.err = readFile(out + ".err");
    return result;
}

std::vector<std::string> ServiceFolder::traceMessages() const {
    return TraceMessages(file("Trace.log"));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

namespace {

LocalMinute localMinute(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    return {local.tm_hour, local.tm_min, local.tm_wday};
}

} // namespace

LocalMinute MinutesFromNow(int minutes) {
    return localMinute(std::time(nullptr) + 60 * minutes);
}

ServiceClock::ServiceClock(int second, int minutesAhead) {
    using namespace std::chrono;
    // Every zone in use today is a whole number of minutes off UTC: local and UTC minutes begin together.
    const auto now = system_clock::now();
    // Example: at 10:15:42.300 with second 56 and minutesAhead 45, shown is 11:00:56, and the
    // offset is 2713700 ms.
    const auto shown = floor<minutes>(now) + minutes(minutesAhead) + seconds(second);
    m_offset = duration_cast<milliseconds>(shown - now);
}

std::chrono::system_clock::time_point ServiceClock::now() const {
    return std::chrono::system_clock::now() + m_offset;
}

LocalMinute ServiceClock::minute(int minutes) const {
    // to_time_t drops the fraction of a second, which does not change the minute shown.
    return localMinute(std::chrono::system_clock::to_time_t(now()) + 60 * minutes);
}

std::string ServiceClock::environment() const {
    return "QUORVEL_TEST_CLOCK_OFFSET_MS=" + std::to_string(m_offset.count());
}

LocalMinute CurrentMinuteWithMargin(int marginSeconds) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Example: with a margin of 5 and tm_sec 57, 57 > 54, so it sleeps 3 seconds and the minute
    // returned is the next one.
    if (local.tm_sec > 59 - marginSeconds)
        std::this_thread::sleep_for(std::chrono::seconds(60 - local.tm_sec));
    return MinutesFromNow(0);
}

std::string TestDataFile(const std::string& name) {
    return std::string(SERVICE_TEST_DATA) + "/" + name;
}
