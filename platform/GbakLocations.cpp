#include "GbakLocations.h"

#include <sys/stat.h>
#include <unistd.h>

std::vector<GbakLocation> GbakLocations(const std::string& root) {
    return {
        {root + "/opt/interbase", root + "/opt/interbase/bin"},
        {root + "/opt/firebird", root + "/opt/firebird/bin"},
        {root + "/usr", root + "/usr/bin"},
    };
}

bool HasGbakExecutable(const std::string& folder) {
    const std::string path = folder + "/" + GbakExecutableName;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
