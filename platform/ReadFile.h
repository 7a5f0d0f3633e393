#pragma once

#include <cstddef>
#include <string>

// Reads the whole file at path into content (replacing what it held): 0, or the errno of the failed open or read
// (content then holds what was read before the failure).
int ReadWholeFile(const std::string& path, std::string& content);

// Reads a file of the program's own that someone may have replaced by something else: it is opened without
// following a symbolic link and without blocking, so a FIFO or a device in its place never hangs the reader, and
// read only when it is a regular file of at most maxSize bytes. 0, or the errno of the failure: ELOOP for a
// symbolic link, ENODEV for anything but a regular file, EFBIG for a larger file (content is then empty).
int ReadOwnFile(const std::string& path, std::string& content, size_t maxSize);

// Why ReadOwnFile failed, for a message: "it is a symbolic link", "it is not a regular file", "it is larger than N
// bytes" or the system's text.
std::string OwnFileErrorText(int error, size_t maxSize);
