#pragma once

#include <cstddef>
#include <vector>

struct libdeflate_compressor;

// Compresses pieces of one file into pieces of one raw deflate stream (as a zip entry holds it) that are
// simply appended to each other. libdeflate compresses a whole buffer at a time, several times faster than
// zlib for the same size, but ends every buffer with a final block. A piece that is not the last one is
// therefore decoded again with zlib, which reports where each block starts and ends: the final block's flag is
// cleared and the piece is closed with an empty stored block on a byte boundary (what zlib's sync flush writes),
// so the next piece can start right after it. Decoding it again also proves that every piece gives back exactly
// its input.
class DeflatePieceCompressor {
public:
    explicit DeflatePieceCompressor(int level);
    ~DeflatePieceCompressor();
    DeflatePieceCompressor(const DeflatePieceCompressor&) = delete;
    DeflatePieceCompressor& operator=(const DeflatePieceCompressor&) = delete;

    // Compresses input into out (replacing its content). last: the piece ends the stream. Throws on a failure of
    // either library or when the piece does not decode to its input.
    void compress(const unsigned char* input, std::size_t length, bool last, std::vector<unsigned char>& out);

private:
    libdeflate_compressor* m_compressor;
    std::vector<unsigned char> m_decoded;
};
