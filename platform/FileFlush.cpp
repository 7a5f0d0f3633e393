/*
 * Each flush opens its path read-only, fsyncs it and returns 0 or the errno; the folder form opens
 * the parent that FolderOf computes, with O_DIRECTORY. FlushFileAndFolder flushes the folder only
 * after the file has succeeded.
 */
#include "FileFlush.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int flushOpened(const std::string& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    // errno is read inside the return expression, before fd is destroyed.
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

} // namespace

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // For example, "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int FlushFile(const std::string& path) {
    return flushOpened(path, O_RDONLY);
}

int FlushFolderOf(const std::string& path) {
    return flushOpened(FolderOf(path), O_RDONLY | O_DIRECTORY);
}

int FlushFileAndFolder(const std::string& path) {
    const int error = FlushFile(path);
    return error != 0 ? error : FlushFolderOf(path);
}

mode_t OwnerOnlyMode(const std::string& folder) {
    struct stat st {};
    // When stat fails, the folder counts as not shared, so the mode is 0600.
    const bool groupShared = ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0;
    return groupShared ? 0640 : 0600;
}
