#pragma once

#include <cstddef>
#include <cstdint>

// What a positioned read got: the bytes read, and the errno of the read that failed (0 when none failed).
struct ReadAtResult {
    size_t bytes = 0;
    int error = 0;
};

// Reads up to length bytes of the file at offset into data (pread(2): the descriptor's own position is left alone),
// going on after short reads and interruptions until length bytes are in, the file ends or a read fails. Fewer bytes
// than asked with error 0 means the file ends there.
ReadAtResult ReadAt(int fd, void* data, size_t length, uint64_t offset);

// Reads exactly length bytes at offset: 0, or the errno of the failed read; ENODATA when the file ends first (it
// changed since it was measured). data then holds what was read before the failure.
int ReadExactlyAt(int fd, void* data, size_t length, uint64_t offset);
