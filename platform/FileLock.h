#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <string>

// An exclusive flock(2) lock on a lock file of the program's own, held while the object lives. The file is created
// owner-only when missing and never opened through a symbolic link, which someone could have planted there.
// flock locks belong to the open file: a second lock of the same file is refused in this process as well as in
// another one, and the kernel drops the lock when the process ends, however it ends.
class FileLock {
public:
    enum class Wait { UntilFree, No };

    FileLock(const std::string& path, Wait wait);
    // Waits at most bound for another holder to let go; ETIMEDOUT when it has not by then.
    FileLock(const std::string& path, std::chrono::milliseconds bound);

    bool locked() const { return m_error == 0; }
    // 0 when locked; EWOULDBLOCK when another holder has it (Wait::No); else the errno of the failure.
    int error() const { return m_error; }
    // The lock file, open for reading and writing while locked.
    int fd() const { return m_fd.get(); }

private:
    bool open(const std::string& path);
    bool tryLock(bool block);

    UniqueFd m_fd;
    int m_error = 0;
};
