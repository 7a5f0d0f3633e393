#include "InstanceLockPath.h"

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

} // namespace

std::string InstanceLockPath() {
    if (const std::string runtime = absoluteVariable("XDG_RUNTIME_DIR"); !runtime.empty() && ownFolder(runtime))
        return runtime + "/quorman.lock";
    std::string temporary = absoluteVariable("TMPDIR");
    if (temporary.empty())
        temporary = "/tmp";
    return temporary + "/quorman-" + std::to_string(::getuid()) + ".lock";
}
