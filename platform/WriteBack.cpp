#include "WriteBack.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr off_t PageMask = ~off_t(4095);

} // namespace

GrowingFileWriteBack::GrowingFileWriteBack(std::string path, std::chrono::milliseconds period)
    : m_path(std::move(path)), m_period(period), m_thread([this](std::stop_token stop) { follow(stop); }) {}

GrowingFileWriteBack::~GrowingFileWriteBack() {
    m_thread.request_stop();
    m_thread.join();
}

off_t GrowingFileWriteBack::started() const {
    std::lock_guard lock(m_mutex);
    return m_started;
}

void GrowingFileWriteBack::follow(std::stop_token stop) {
    while (!stop.stop_requested()) {
        look();
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, stop, m_period, [] { return false; });
    }
}

void GrowingFileWriteBack::look() {
    struct stat byPath {};
    if (::stat(m_path.c_str(), &byPath) != 0 || !S_ISREG(byPath.st_mode))
        return;
    if (m_fd && (byPath.st_ino != m_inode || byPath.st_dev != m_device))
        m_fd.reset(); // replaced under the same name: follow the new file
    if (!m_fd) {
        // Non-blocking, so a FIFO put in the file's place cannot hold this thread in open().
        UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat opened {};
        if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            return;
        m_fd = std::move(fd);
        m_inode = opened.st_ino;
        m_device = opened.st_dev;
        std::lock_guard lock(m_mutex);
        m_started = 0;
    }
    struct stat now {};
    if (::fstat(m_fd.get(), &now) != 0)
        return;
    std::lock_guard lock(m_mutex);
    // Whole pages only: the writer is still filling the last one.
    const off_t end = now.st_size & PageMask;
    if (end < m_started)
        m_started = end; // truncated
    // Only starts the write-back (no wait): a write error stays for the fsync before the rename to report.
    if (end > m_started && ::sync_file_range(m_fd.get(), m_started, end - m_started, SYNC_FILE_RANGE_WRITE) == 0)
        m_started = end;
}

bool SequentialWriteBack::advance(off_t end) {
    while (m_enabled && end - m_started >= Step) {
        if (!sync(m_started, SYNC_FILE_RANGE_WRITE))
            return false;
        m_started += Step;
    }
    while (m_enabled && m_started - m_settled > Step * m_stepsInFlight) {
        if (!sync(m_settled, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER))
            return false;
        std::ignore = ::posix_fadvise(m_fd, m_settled, Step, POSIX_FADV_DONTNEED);
        m_settled += Step;
    }
    return true;
}

bool SequentialWriteBack::sync(off_t offset, unsigned flags) {
    if (::sync_file_range(m_fd, offset, Step, flags) == 0)
        return true;
    if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
        m_enabled = false; // a file system that cannot do this: the final fdatasync does it all
        return true;
    }
    // A write error. Once waited for, it is consumed for this descriptor: a later fdatasync may not report it
    // again, so it must be reported here.
    return false;
}
