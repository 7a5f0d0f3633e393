/*
 * Formats log timestamps and appends trace lines to Trace.log beside the program. WriteTrace takes
 * the in-process mutex and builds the line with FormatDateTime. appendLine then opens, flocks,
 * writes, unlocks and closes the file for that single line, so nothing stays open between calls.
 */
#include "Trace.h"

#include "ProgramFolder.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex TraceLock;

Status ioFailure(const std::string& what, const std::string& path) {
    // Reads errno at once, so it must be called straight after the failed system call, before
    // anything else can change errno.
    return Status::failure(what + " " + path + ": " + SystemErrorText(errno));
}

Status appendLine(const std::string& path, const std::string& line) {
    // Never through a symbolic link: one planted beside the program would redirect the service's writes.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return ioFailure("Can't open", path);
    ::flock(fd.get(), LOCK_EX);
    Status result = WriteAll(fd.get(), line) ? Status::success() : ioFailure("Can't write", path);
    ::flock(fd.get(), LOCK_UN);
    // A close failure is reported only when the write succeeded, so the first error is the one
    // returned.
    if (!fd.close() && result.ok())
        result = ioFailure("Can't close", path);
    return result;
}

} // namespace

std::string FormatDateTime(TimePoint t) {
    const std::tm tm = toLocal(t);
    char buffer[128];
    // Midnight is tested on the local broken-down time, so a stamp of 00:00:00 drops the time
    // part.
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
