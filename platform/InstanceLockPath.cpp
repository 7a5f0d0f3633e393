#include "InstanceLockPath.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : std::string();
}

bool ownFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// The folder at path, made owner-only when missing; true when it is a folder of the user's (never a link) and,
// when private, one nobody else may write into.
bool userFolder(const std::string& path, bool private_) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (!private_ || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

// $HOME/.cache/quorvel, or nothing when the home folder or the folders are not the user's, or quorvel is not
// private.
std::string cacheFolder() {
    const std::string home = absoluteVariable("HOME");
    if (home.empty() || !ownFolder(home))
        return {};
    const std::string cache = home + "/.cache";
    const std::string folder = cache + "/quorvel";
    return userFolder(cache, false) && userFolder(folder, true) ? folder : std::string();
}

} // namespace

std::string InstanceLockPath() {
    if (const std::string runtime = absoluteVariable("XDG_RUNTIME_DIR"); !runtime.empty() && ownFolder(runtime))
        return runtime + "/quorman.lock";
    if (const std::string folder = cacheFolder(); !folder.empty())
        return folder + "/quorman.lock";
    std::string temporary = absoluteVariable("TMPDIR");
    if (temporary.empty())
        temporary = "/tmp";
    return temporary + "/quorman-" + std::to_string(::getuid()) + ".lock";
}
