#include "Firebird.h"

#include "TempDir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace firebird {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment, const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    auto args = pointers(argv);
    auto env = pointers(environment);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e)
        result.emplace_back(*e);
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

bool portOpen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

std::string sqlQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("''") : std::string(1, c);
    return result + "'";
}

} // namespace

int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
               std::string* output) {
    TempDir scratch;
    std::string outputFile = scratch.file("output");
    pid_t pid = spawn(argv, environmentWith(extraEnvironment), outputFile);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = readFile(outputFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Status createDatabase(const std::string& path, int rows) {
    TempDir scratch;
    std::string sql = "create database " + sqlQuoted(path) +
                      " user 'SYSDBA' password 'masterkey';\n"
                      "create table T1 (ID integer not null primary key, NAME varchar(40));\ncommit;\n";
    for (int i = 1; i <= rows; ++i)
        sql += "insert into T1 values (" + std::to_string(i) + ", 'row-" + std::to_string(i) + "');\n";
    sql += "commit;\n";
    writeFile(scratch.file("create.sql"), sql);
    std::string output;
    int rc = runProgram({"isql-fb", "-q", "-i", scratch.file("create.sql")}, {}, &output);
    if (rc != 0 || !fileExists(path))
        return Status::failure("isql-fb could not create " + path + ": " + output);
    return Status::success();
}

int countRows(const std::string& database) {
    TempDir scratch;
    writeFile(scratch.file("count.sql"), "set heading off;\nselect 'ROWS=' || count(*) from T1;\n");
    std::string output;
    int rc = runProgram({"isql-fb", "-q", "-user", User, "-i", scratch.file("count.sql"), database}, {}, &output);
    auto at = output.find("ROWS=");
    if (rc != 0 || at == std::string::npos)
        return -1;
    return std::atoi(output.c_str() + at + 5);
}

Status restoreBackup(const std::string& backup, const std::string& database) {
    std::string output;
    int rc = runProgram({"gbak", "-c", backup, database}, {"ISC_USER=" + User, "ISC_PASSWORD=" + Password}, &output);
    if (rc != 0)
        return Status::failure("gbak -c " + backup + " failed: " + output);
    return Status::success();
}

Status grantToFirebird(const std::string& path) {
    const passwd* user = ::getpwnam("firebird");
    if (!user)
        return Status::failure("there is no user firebird on this machine");
    std::error_code ec;
    auto give = [&](const std::filesystem::path& p) { return ::lchown(p.c_str(), user->pw_uid, user->pw_gid) == 0; };
    if (!give(path))
        return Status::failure("cannot give " + path + " to user firebird: " + std::strerror(errno));
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
            if (!give(entry.path()))
                return Status::failure("cannot give " + entry.path().string() + " to user firebird");
    }
    return Status::success();
}

FirebirdServer::~FirebirdServer() {
    stop();
}

Status FirebirdServer::start() {
    if (::geteuid() != 0)
        return Status::failure("starting the Firebird server as user firebird needs root");
    if (!fileExists("/usr/sbin/firebird"))
        return Status::failure("/usr/sbin/firebird is not installed");
    m_lockFd = ::open("/tmp/quorvel-firebird-server.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            return Status::failure("another test holds the Firebird server lock for more than 180 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (portOpen(Port)) {
        stop();
        return Status::failure("port 3050 is already taken by a server this test did not start");
    }
    m_outputFile = "/tmp/quorvel-firebird-server-" + std::to_string(::getpid()) + ".out";
    m_pid = spawn({"setpriv", "--reuid=firebird", "--regid=firebird", "--init-groups", "/usr/sbin/firebird"},
                  environmentWith({}), m_outputFile);
    if (m_pid < 0) {
        stop();
        return Status::failure("setpriv could not be started");
    }
    for (int i = 0; i < 100; ++i) {
        if (portOpen(Port))
            return Status::success();
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::string text = output();
            stop();
            return Status::failure("the Firebird server exited at once: " + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string text = output();
    stop();
    return Status::failure("the Firebird server did not listen on 3050 within 5 s: " + text);
}

void FirebirdServer::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (!m_outputFile.empty()) {
        ::unlink(m_outputFile.c_str());
        m_outputFile.clear();
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

std::string FirebirdServer::output() const {
    return m_outputFile.empty() ? std::string() : readFile(m_outputFile);
}

} // namespace firebird
