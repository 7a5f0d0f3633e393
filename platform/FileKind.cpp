/*
 * Classifies paths with stat, which follows symbolic links, and uses lstat only where the name
 * itself matters. Any failed lookup becomes Missing, false or nullopt rather than an error code.
 */
#include "FileKind.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

FileKind kindOf(const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(info.st_mode))
        return FileKind::Folder;
    return FileKind::Other;
}

} // namespace

FileKind KindOf(const std::string& path) {
    struct stat info {};
    // Every stat failure reads as Missing, whatever its errno.
    return ::stat(path.c_str(), &info) == 0 ? kindOf(info) : FileKind::Missing;
}

bool IsExecutableFile(const std::string& path) {
    return IsRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

bool NameExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow the last link, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}
