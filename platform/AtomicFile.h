#pragma once

#include "platform/Status.h"

#include <string>
#include <sys/types.h>

// Replaces the file at path with content in one step: the content goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old file, so a reader or a crash sees the old file or
// the new one, never a part. A symbolic link is followed and its target replaced. An existing file keeps
// its mode (and, when permitted, its owner); a new one gets newFileMode. An existing file without any
// write permission is refused. On failure the old file is untouched and the error names the reason.
Status WriteFileAtomically(const std::string& path, const std::string& content, mode_t newFileMode);
