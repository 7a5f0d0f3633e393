#pragma once

#include "platform/Status.h"
#include "platform/UniqueFd.h"

#include <string>
#include <sys/types.h>

// A file written under a temporary name (".<name>.XXXXXX") in the folder of the file it is to become, so a reader
// or a crash sees the old file or the complete new one, never a part. Nothing appears under the final name
// before commit; a file that is not committed is removed when the object goes.
class PendingFile {
public:
    // Creates the temporary file beside target with exactly mode, whatever the umask; error() tells when that
    // failed.
    PendingFile(std::string target, mode_t mode);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // 0, or the errno of the failed creation.
    int error() const { return m_error; }
    int fd() const { return m_fd.get(); }
    const std::string& target() const { return m_target; }

    // Flushes the file to disk, closes it and renames it over target, then flushes the folder so the new name
    // survives a power cut: 0 or the errno.
    int commit();
    // The same, but an existing target is never replaced: it stays unchanged and the result is EEXIST.
    int commitNew();

private:
    int finish(bool replace);

    std::string m_target;
    std::string m_temporary;
    UniqueFd m_fd;
    int m_error = 0;
    bool m_committed = false;
};

// Replaces the file at path with content in one step (a PendingFile). A symbolic link is followed and its target
// replaced. An existing file keeps its mode (and, when permitted, its owner); a new one gets newFileMode. An
// existing file without any write permission is refused. On failure the old file is untouched and the error names
// the reason.
Status WriteFileAtomically(const std::string& path, const std::string& content, mode_t newFileMode);
