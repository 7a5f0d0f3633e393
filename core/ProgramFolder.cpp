/*
 * Uses the folder set by setProgramFolder when one is set, else the executable's folder, and
 * builds paths beside it; a mutex guards the override.
 */
#include "ProgramFolder.h"

#include "platform/ExecutableFolder.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::string g_override;
} // namespace

std::string programFolder() {
    {
        std::lock_guard lock(g_mutex);
        // Setting an empty folder clears the override.
        if (!g_override.empty())
            return g_override;
    }
    return executableFolder();
}

void setProgramFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_override = folder;
}

std::string programFile(const std::string& name) {
    return programFolder() + "/" + name;
}

std::string configPath() {
    return programFile("QUORMAN.CFG");
}
