#include "FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

FileLock::FileLock(const std::string& path, Wait wait)
    : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (!m_fd) {
        m_error = errno;
        return;
    }
    int result;
    do
        result = ::flock(m_fd.get(), LOCK_EX | (wait == Wait::No ? LOCK_NB : 0));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_error = errno;
        m_fd.reset();
    }
}
