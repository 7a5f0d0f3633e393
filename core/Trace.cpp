#include "Trace.h"

#include "ProgramFolder.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex TraceLock;

Status ioFailure(const std::string& what, const std::string& path) {
    return Status::failure(what + " " + path + ": " + std::strerror(errno));
}

Status appendLine(const std::string& path, const std::string& line) {
    // Never through a symbolic link: one planted beside the program would redirect the service's writes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return ioFailure("Can't open", path);
    ::flock(fd, LOCK_EX);
    Status result = WriteAll(fd, line) ? Status::success() : ioFailure("Can't write", path);
    ::flock(fd, LOCK_UN);
    if (::close(fd) != 0 && result.ok())
        result = ioFailure("Can't close", path);
    return result;
}

} // namespace

std::string FormatDateTime(TimePoint t) {
    const std::tm tm = toLocal(t);
    char buffer[128];
    const bool midnight = tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0;
    const size_t n = std::strftime(buffer, sizeof buffer, midnight ? "%x" : "%x %X", &tm);
    return std::string(buffer, n);
}

Status WriteTrace(bool on, const std::string& message) {
    if (!on)
        return Status::success();
    std::lock_guard lock(TraceLock);
    const std::string line = FormatDateTime(appClock().now()) + " -> " + message + "\n";
    return appendLine(programFile("Trace.log"), line);
}
