#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 (FIPS 180-4), for the payload hashes that S3 requests carry. Kept here rather than taken from a
// crypto library so that the programs do not link one for a hash of a few lines.
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest of everything given; the object must not be used afterwards.
    std::array<uint8_t, 32> finish();
    // The digest as 64 lowercase hex digits.
    std::string finishHex();

private:
    void block(const uint8_t* data);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    size_t m_buffered = 0;
    uint64_t m_length = 0; // bytes given so far
};
