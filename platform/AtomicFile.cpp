#include "AtomicFile.h"

#include "platform/SystemError.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

Status failure(const std::string& what, int error) {
    return Status::failure(what + ": " + SystemErrorText(error));
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path finally names: a symbolic link is replaced by writing its target.
std::string resolvedTarget(const std::string& path) {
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

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        std::ignore = ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Status WriteFileAtomically(const std::string& path, const std::string& content, mode_t newFileMode) {
    const std::string target = resolvedTarget(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        return Status::failure("the file is read-only or not a regular file");

    const std::string folder = folderOf(target);
    const auto slash = target.rfind('/');
    std::string temp = folder + "/." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return failure("cannot create a file in " + folder, errno);

    const mode_t mode = exists ? (old.st_mode & 07777) : newFileMode;
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        std::ignore = ::fchown(fd, old.st_uid, old.st_gid);
    ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && ok)
        ok = false;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int reason = ok ? errno : error;
        ::unlink(temp.c_str());
        return failure("cannot write " + target, reason);
    }
    syncFolder(folder);
    return Status::success();
}
