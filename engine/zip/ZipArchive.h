#pragma once

#include "platform/Status.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DeflatedFile;

struct ZipInput {
    std::string path; // file on disk
    std::string name; // entry name inside the archive
    // The file already compressed: stored as it is instead of compressing path again.
    std::shared_ptr<const DeflatedFile> deflated = nullptr;
};

// Adds the files to the archive at archivePath, creating it when missing and replacing entries of the
// same name. An existing file there that is no readable zip archive (DamagedArchive) is replaced by a new
// archive of these files. With a non-empty password every added entry is encrypted with AES-256. Success means
// the zip library wrote and closed the archive; on failure an existing archive is left as it was. The archive
// and the library's temporary file are readable by their owner only (OwnerOnlyMode), whatever the umask; the
// added entries record mode 0600 for the tools that extract them.
Status AddToZip(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password);

// Why the regular file at archivePath is no zip archive the library can read (not one at all, truncated,
// inconsistent records); nothing when it is one, or when there is no such file.
std::optional<std::string> DamagedArchive(const std::string& archivePath);

// Whether the archive, read back from disk, holds an entry of this name with this uncompressed size.
Status CheckEntry(const std::string& archivePath, const std::string& name, unsigned long long size);
