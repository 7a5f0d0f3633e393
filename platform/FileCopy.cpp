/*
 * Copies a file into a PendingFile and commits it. The copy tries copy_file_range first and falls
 * back to plain reads and writes when the kernel cannot copy between these file systems. Each step
 * is reported to SequentialWriteBack.
 */
#include "FileCopy.h"

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"
#include "platform/WriteBack.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies all of in to out; false with errno set on failure.
bool copyContent(int in, int out) {
    SequentialWriteBack writeBack(out);
    off_t copied = 0;
    for (;;) {
        // With null offsets, copy_file_range moves both file positions. The read loop below
        // therefore continues where the kernel copy stopped.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, SequentialWriteBack::Step, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            copied += n;
            if (!writeBack.advance(copied))
                return false;
            continue;
        }
        if (errno == EINTR)
            continue;
        // These errors only mean the kernel copy is unsupported for this pair. Any other error is
        // a real failure.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break; // this pair of file systems cannot copy in the kernel: plain reads and writes below
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return false;
        copied += got;
        if (!writeBack.advance(copied))
            return false;
    }
}

} // namespace

int CopyFileReplacing(const std::string& source, const std::string& target, mode_t mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return errno;
    PendingFile out(target, mode);
    if (out.error() != 0)
        return out.error();
    // errno is read before out's destructor unlinks the temporary, so the unlink cannot change the
    // reported error.
    return copyContent(in.get(), out.fd()) ? out.commit() : errno;
}
