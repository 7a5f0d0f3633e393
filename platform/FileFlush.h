#pragma once

#include <string>
#include <sys/types.h>

// Making a new file durable before what it replaces is deleted, and keeping backup files to their owner.

// fsync of the file: 0 or the errno.
int FlushFile(const std::string& path);
// fsync of the folder holding path, so a rename or a new name in it survives a power cut: 0 or the errno.
int FlushFolderOf(const std::string& path);
// Both, the file first: 0 or the errno of the first failure.
int FlushFileAndFolder(const std::string& path);

// The mode of a file that holds a whole database: read and write for the owner, and read for the group when
// the folder is group-shared (its set-group-ID bit is on), whatever the umask.
mode_t OwnerOnlyMode(const std::string& folder);
// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
