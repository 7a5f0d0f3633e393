/*
 * Positioned reads that repeat pread over short and interrupted reads, with a wrapper that
 * requires the full length and reports an early end as ENODATA.
 */
#include "ReadAt.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

ReadAtResult ReadAt(int fd, void* data, size_t length, uint64_t offset) {
    ReadAtResult result;
    auto* out = static_cast<unsigned char*>(data);
    while (result.bytes < length) {
        // Each retry moves both the buffer pointer and the file offset past what is already in, so
        // a 10-byte read that returns 4 asks next for 6 bytes at offset + 4.
        const ssize_t n =
            ::pread(fd, out + result.bytes, length - result.bytes, static_cast<off_t>(offset + result.bytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            break;
        }
        // A zero return is the end of the file, which leaves bytes short with error 0.
        if (n == 0)
            break;
        result.bytes += static_cast<size_t>(n);
    }
    return result;
}

int ReadExactlyAt(int fd, void* data, size_t length, uint64_t offset) {
    const ReadAtResult read = ReadAt(fd, data, length, offset);
    if (read.error != 0)
        return read.error;
    return read.bytes == length ? 0 : ENODATA;
}
