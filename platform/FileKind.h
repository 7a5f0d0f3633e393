#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a path names. Symbolic links are followed: a link stands for what it points to, and a link that points
// nowhere counts as missing.
enum class FileKind {
    Missing, // nothing there, or it cannot be looked at (an empty path, a folder on the way not searchable)
    Regular,
    Folder,
    Other, // device, pipe, socket
};
FileKind KindOf(const std::string& path);

// Anything of any kind.
inline bool PathExists(const std::string& path) {
    return KindOf(path) != FileKind::Missing;
}
inline bool IsRegularFile(const std::string& path) {
    return KindOf(path) == FileKind::Regular;
}
inline bool IsFolder(const std::string& path) {
    return KindOf(path) == FileKind::Folder;
}

// Whether the name itself is taken, by anything: a symbolic link counts, even one that points nowhere.
bool NameExists(const std::string& path);

// A regular file this process may execute.
bool IsExecutableFile(const std::string& path);

// Size of a regular file; nullopt when path names no regular file.
std::optional<uint64_t> RegularFileSize(const std::string& path);
