/*
 * PendingFile creates a temporary file with mkostemp in the target's folder and gives it the
 * requested mode. finish fsyncs and closes it, moves it into place by rename or by link, then
 * flushes the folder. The destructor unlinks a temporary that was not committed.
 * WriteFileAtomically resolves a symbolic link and refuses an existing file that is not writable.
 * It then writes through a PendingFile, keeping the old mode and owner.
 */
#include "AtomicFile.h"

#include "platform/FileFlush.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// The file a path finally names: a symbolic link is replaced by writing its target.
std::string resolvedTarget(const std::string& path) {
    // lstat examines the link itself. Paths that are missing or are not links come back unchanged.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string target = real;
    std::free(real);
    return target;
}

} // namespace

PendingFile::PendingFile(std::string target, mode_t mode) : m_target(std::move(target)) {
    const auto slash = m_target.rfind('/');
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    // Example: target "/etc/app.conf" gives "/etc/.app.conf.XXXXXX". mkostemp replaces the X's in
    // place, which is why data() is passed.
    m_temporary = FolderOf(m_target) + "/." + name + ".XXXXXX";
    m_fd.reset(::mkostemp(m_temporary.data(), O_CLOEXEC));
    if (!m_fd) {
        m_error = errno;
        m_temporary.clear();
    } else if (::fchmod(m_fd.get(), mode) != 0) {
        m_error = errno;
    }
}

PendingFile::~PendingFile() {
    m_fd.reset();
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

int PendingFile::commit() {
    return finish(true);
}

int PendingFile::commitNew() {
    return finish(false);
}

int PendingFile::finish(bool replace) {
    if (m_error != 0)
        return m_error;
    if (::fsync(m_fd.get()) != 0 || !m_fd.close())
        return errno;
    // link(2) puts the file in place only when the name is free; the temporary name goes either way.
    const bool placed = replace ? ::rename(m_temporary.c_str(), m_target.c_str()) == 0
                                : ::link(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!placed)
        return errno;
    // After link the temporary name still exists. m_committed therefore stays false so that the
    // destructor unlinks it, leaving only the target. After rename nothing is left to unlink.
    m_committed = replace;
    std::ignore = FlushFolderOf(m_target);
    return 0;
}

Status WriteFileAtomically(const std::string& path, const std::string& content, mode_t newFileMode) {
    const std::string target = resolvedTarget(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // 0222 tests whether any write bit is set for owner, group or others.
    if (exists && (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        return Status::failure("the file is read-only or not a regular file");

    PendingFile file(target, exists ? (old.st_mode & 07777) : newFileMode);
    if (file.fd() < 0)
        return Status::failure("cannot create a file in " + FolderOf(target) + ": " + SystemErrorText(file.error()));
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        std::ignore = ::fchown(file.fd(), old.st_uid, old.st_gid);
    int error = file.error();
    if (error == 0)
        error = WriteAll(file.fd(), content) ? file.commit() : errno;
    if (error != 0)
        return Status::failure("cannot write " + target + ": " + SystemErrorText(error));
    return Status::success();
}
