#pragma once

#include <cstddef>
#include <string>

// Writes every byte, going on after short writes and interruptions. False with errno set when a write fails.
bool WriteAll(int fd, const char* data, size_t size);
inline bool WriteAll(int fd, const std::string& text) {
    return WriteAll(fd, text.data(), text.size());
}
