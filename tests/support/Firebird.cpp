/*
 * Drives the installed Firebird tools and server for tests through runProgram. The database
 * helpers write an SQL script into a TempDir for isql-fb, or call gbak with the credentials in
 * ISC_USER and ISC_PASSWORD, and turn a nonzero exit into a Status failure that carries the tool's
 * output. FirebirdServer holds a cross-process file lock, the server's ChildProgram and its output
 * file; start acquires them in that order, and each of its failure paths calls stop, which
 * releases them in reverse.
 */
#include "Firebird.h"

#include "ChildProgram.h"
#include "TempDir.h"
#include "platform/SystemError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace firebird {
namespace {

bool portOpen(int port) {
    // connect succeeds only when something listens on the loopback port; the descriptor closes
    // when fd goes out of scope.
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string sqlQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("''") : std::string(1, c);
    return result + "'";
}

} // namespace

Status createDatabase(const std::string& path, int rows) {
    TempDir scratch;
    std::string sql = "create database " + sqlQuoted(path) +
                      " user 'SYSDBA' password 'masterkey';\n"
                      "create table T1 (ID integer not null primary key, NAME varchar(40));\ncommit;\n";
    // With rows 2 the script inserts (1, 'row-1') and (2, 'row-2') before the final commit; zero
    // or fewer rows insert nothing.
    for (int i = 1; i <= rows; ++i)
        sql += "insert into T1 values (" + std::to_string(i) + ", 'row-" + std::to_string(i) + "');\n";
    sql += "commit;\n";
    writeFile(scratch.file("create.sql"), sql);
    std::string output;
    int rc = runProgram({"isql-fb", "-q", "-i", scratch.file("create.sql")}, {}, &output);
    // Both must hold: a zero exit code alone does not prove the file was written.
    if (rc != 0 || !fileExists(path))
        return Status::failure("isql-fb could not create " + path + ": " + output);
    return Status::success();
}

int countRows(const std::string& database) {
    TempDir scratch;
    // Heading off and the ROWS= prefix let the count be found in the output whatever text
    // surrounds it.
    writeFile(scratch.file("count.sql"), "set heading off;\nselect 'ROWS=' || count(*) from T1;\n");
    std::string output;
    int rc = runProgram({"isql-fb", "-q", "-user", User, "-i", scratch.file("count.sql"), database}, {}, &output);
    auto at = output.find("ROWS=");
    if (rc != 0 || at == std::string::npos)
        return -1;
    // Skips the five characters of "ROWS=" and reads the digits after them.
    return std::atoi(output.c_str() + at + 5);
}

Status backupDatabase(const std::string& database, const std::string& backup) {
    std::string output;
    // User and password reach gbak through the environment, not the command line.
    int rc = runProgram({"/usr/bin/gbak", "-b", database, backup}, {"ISC_USER=" + User, "ISC_PASSWORD=" + Password},
                        &output);
    if (rc != 0)
        return Status::failure("gbak -b " + database + " failed: " + output);
    return Status::success();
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
    // lchown changes a symbolic link itself, not the file it points to.
    auto give = [&](const std::filesystem::path& p) { return ::lchown(p.c_str(), user->pw_uid, user->pw_gid) == 0; };
    if (!give(path))
        return Status::failure("cannot give " + path + " to user firebird: " + SystemErrorText(errno));
    // With ec, a path that cannot be examined counts as no directory instead of throwing.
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
    m_lock.reset(::open("/tmp/quorvel-firebird-server.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    // The non-blocking flock is retried every 100 ms for up to 180 s, so a test waits while
    // another test program runs its server.
    while (m_lock && ::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            return Status::failure("another test holds the Firebird server lock for more than 180 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Checked only once the lock is held, so a listening port here belongs to a server started
    // outside this fixture.
    if (portOpen(Port)) {
        stop();
        return Status::failure("port 3050 is already taken by a server this test did not start");
    }
    // The pid in the name keeps the output files of concurrent test programs apart.
    m_outputFile = "/tmp/quorvel-firebird-server-" + std::to_string(::getpid()) + ".out";
    try {
        m_server =
            std::make_unique<ChildProgram>(std::vector<std::string>{"setpriv", "--reuid=firebird", "--regid=firebird",
                                                                    "--init-groups", "/usr/sbin/firebird"},
                                           std::nullopt, m_outputFile);
    } catch (const std::exception& e) {
        stop();
        return Status::failure(e.what());
    }
    // 100 polls 50 ms apart give the 5 s bound the failure text states; each poll checks the port
    // first, then whether the server has already exited.
    for (int i = 0; i < 100; ++i) {
        if (portOpen(Port))
            return Status::success();
        if (m_server->waitExit(std::chrono::milliseconds(0))) {
            // Read before stop, because stop deletes the file.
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
    // stop can run again after it has run, since each step checks or resets its own state; the
    // lock goes last, so another test program cannot start a server before this one has ended.
    if (m_server)
        m_server->stop(std::chrono::seconds(5));
    m_server.reset();
    if (!m_outputFile.empty()) {
        ::unlink(m_outputFile.c_str());
        m_outputFile.clear();
    }
    m_lock.reset();
}

std::string FirebirdServer::output() const {
    return m_outputFile.empty() ? std::string() : readFile(m_outputFile);
}

} // namespace firebird
