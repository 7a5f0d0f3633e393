/*
 * Creates a unique folder under /tmp with mkdtemp for one test and removes it recursively in the
 * destructor. Small file helpers sit beside it: read, write, test for existence and list a folder.
 * Errors during removal are taken through error_code, so the destructor never throws.
 */
#include "TempDir.h"

#include "platform/ReadFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>
#include <vector>

TempDir::TempDir() {
    std::string pattern = "/tmp/quorvel-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer of its
    // own.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable again so everything goes.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const {
    return m_path + "/" + name;
}

bool fileExists(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
    std::string content;
    // The read status is discarded, so a caller cannot tell an unreadable file from an empty one.
    std::ignore = ReadWholeFile(path, content);
    return content;
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The flushed stream's state reports both a failed open and a failed write.
    return static_cast<bool>(out.flush());
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing folder gives no entries instead of an exception;
    // sorting makes the order independent of the directory's.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> RestoreLeftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : filesIn(folder))
        if (name.find(".restoring-") != std::string::npos || name.ends_with(".before-restore"))
            names.push_back(name);
    return names;
}
