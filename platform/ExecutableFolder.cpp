/*
 * Returns the folder of /proc/self/exe, or the current working folder when that link cannot be
 * read.
 */
#include "ExecutableFolder.h"

#include <filesystem>

std::string executableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path().string();
    return exe.parent_path().string();
}
