/*
 * Reads whole files through one loop that sizes its buffer from fstat and stops at the end of the
 * file or just past a byte limit. ReadOwnFile checks the type and size on the opened descriptor
 * before reading and checks the size again afterwards, because the file can grow in between.
 * OwnFileErrorText turns those error codes into message text.
 */
#include "ReadFile.h"

#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads until the end, or until more than limit bytes were read.
int readAll(int fd, std::string& content, size_t limit) {
    // Sized from the file's length, one byte more so the end is seen without growing; a file that grows
    // meanwhile, or reports no length (/proc), grows the buffer.
    struct stat st {};
    // A 100-byte file gets a 101-byte buffer, so the first read returns 100 and the second returns
    // 0 into the spare byte without a resize.
    content.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    size_t used = 0;
    for (;;) {
        if (used == content.size())
            content.resize(content.size() * 2);
        const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            content.resize(used);
            return error;
        }
        used += static_cast<size_t>(n);
        // Stopping just past limit rather than at it lets the caller tell a file of exactly limit
        // bytes from a larger one.
        if (used > limit) {
            content.resize(used);
            return 0;
        }
    }
}

} // namespace

int ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno;
    return readAll(fd.get(), content, SIZE_MAX);
}

int ReadOwnFile(const std::string& path, std::string& content, size_t maxSize) {
    content.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return ENODEV;
    if (static_cast<unsigned long long>(st.st_size) > maxSize)
        return EFBIG;
    const int error = readAll(fd.get(), content, maxSize);
    // A file that grew after fstat makes readAll stop one read past maxSize, and that content is
    // thrown away rather than returned cut short.
    if (error == 0 && content.size() > maxSize) {
        content.clear();
        return EFBIG;
    }
    return error;
}

std::string OwnFileErrorText(int error, size_t maxSize) {
    switch (error) {
    case ELOOP:
        return "it is a symbolic link";
    case ENODEV:
        return "it is not a regular file";
    case EFBIG:
        return "it is larger than " + std::to_string(maxSize) + " bytes";
    default:
        return SystemErrorText(error);
    }
}
