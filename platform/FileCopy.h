#pragma once

#include <string>
#include <sys/types.h>

// Copies the file source to target through a PendingFile with the given mode: target is replaced only by the
// complete copy, flushed to disk, and the temporary copy never outlives a failure. Each written step is handed to
// write-back at once, so the final flush finds little left to do. 0, or the errno of the failed operation.
int CopyFileReplacing(const std::string& source, const std::string& target, mode_t mode);
