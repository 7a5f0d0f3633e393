/*
 * Both constructors open the lock file and then call flock, keeping the outcome in m_error, which
 * locked() and error() report. On any failure after the open, m_fd is reset, so no descriptor
 * stays held. The bounded constructor makes repeated non-blocking attempts instead of one blocking
 * call.
 */
#include "FileLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

bool FileLock::open(const std::string& path) {
    m_fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_fd)
        m_error = errno;
    return static_cast<bool>(m_fd);
}

bool FileLock::tryLock(bool block) {
    int result;
    // A signal that interrupts a blocking wait (EINTR) is retried rather than reported.
    do
        result = ::flock(m_fd.get(), LOCK_EX | (block ? 0 : LOCK_NB));
    while (result != 0 && errno == EINTR);
    m_error = result == 0 ? 0 : errno;
    return result == 0;
}

FileLock::FileLock(const std::string& path, Wait wait) {
    if (open(path) && !tryLock(wait == Wait::UntilFree))
        m_fd.reset();
}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds bound) {
    if (!open(path))
        return;
    // flock has no time-out: the lock is tried again after growing pauses until the bound has passed.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::chrono::milliseconds pause(1);
    while (!tryLock(false)) {
        const auto now = std::chrono::steady_clock::now();
        // Any error other than contention ends the wait at once; contention ends it only at the
        // deadline and is then reported as ETIMEDOUT.
        if (m_error != EWOULDBLOCK || now >= deadline) {
            if (m_error == EWOULDBLOCK)
                m_error = ETIMEDOUT;
            m_fd.reset();
            return;
        }
        // Pauses run 1, 2, 4, 8, 16, 32 ms and then 50 ms each. The last one is cut to what is
        // left of the bound, so 7 ms remaining sleeps 7 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}
