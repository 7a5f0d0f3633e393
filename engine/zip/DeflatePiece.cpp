#include "DeflatePiece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// A raw inflate stream (no zlib header) that is ended whatever way the scan leaves.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&m_stream, -15) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& operator*() { return m_stream; }

private:
    z_stream m_stream{};
};

struct Scan {
    std::size_t finalHeaderBit = 0; // where the header of the last block begins
    std::size_t endBit = 0;         // just after the last block's end code
};

// Decodes the stream into decoded, stopping at every block boundary (Z_BLOCK) to note where the next block
// header begins and where the final block ends: zlib reports the bits of the last byte it took that it has not
// used yet, whether the block it ended was the last one, and whether it stopped at a boundary.
Scan scanBlocks(const unsigned char* stream, std::size_t length, std::vector<unsigned char>& decoded,
                std::size_t expected) {
    Inflater inflater;
    z_stream& z = *inflater;
    z.next_in = const_cast<unsigned char*>(stream);
    z.avail_in = static_cast<uInt>(length);
    decoded.resize(expected + 1); // one spare byte, so a piece that decodes to more is seen
    z.next_out = decoded.data();
    z.avail_out = static_cast<uInt>(decoded.size());
    Scan scan;
    for (;;) {
        const int rc = inflate(&z, Z_BLOCK);
        const std::size_t bit = static_cast<std::size_t>(z.total_in) * 8 - static_cast<std::size_t>(z.data_type & 63);
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK)
            throw std::runtime_error("deflate piece does not decode");
        // At a block boundary: the end of the final block (64: it was the last), or before the next header.
        if ((z.data_type & 128) != 0 && (z.data_type & 64) != 0)
            scan.endBit = bit;
        else if ((z.data_type & 128) != 0)
            scan.finalHeaderBit = bit;
    }
    if (scan.endBit == 0 || z.total_out != expected || z.avail_in != 0)
        throw std::runtime_error("deflate piece decodes to another length");
    return scan;
}

// Turns a complete stream into a piece that continues: the final flag off, the bits after the last block
// cleared, then an empty stored block (3 header bits 000, padding to the byte, LEN 0000, NLEN FFFF).
void makeContinuable(std::vector<unsigned char>& out, const Scan& scan) {
    const std::size_t flagByte = scan.finalHeaderBit / 8;
    const unsigned char flag = static_cast<unsigned char>(1u << (scan.finalHeaderBit % 8));
    if ((out[flagByte] & flag) == 0)
        throw std::runtime_error("deflate piece has no final block where it was found");
    out[flagByte] &= static_cast<unsigned char>(~flag);
    const std::size_t usedBits = scan.endBit % 8;
    out.resize((scan.endBit + 7) / 8);
    if (usedBits != 0)
        out.back() &= static_cast<unsigned char>((1u << usedBits) - 1);
    const std::size_t freeBits = usedBits == 0 ? 0 : 8 - usedBits;
    if (freeBits < 3)
        out.push_back(0);
    for (const unsigned char byte : {0x00, 0x00, 0xff, 0xff})
        out.push_back(byte);
}

} // namespace

DeflatePieceCompressor::DeflatePieceCompressor(int level) : m_compressor(libdeflate_alloc_compressor(level)) {
    if (m_compressor == nullptr)
        throw std::bad_alloc();
}

DeflatePieceCompressor::~DeflatePieceCompressor() {
    libdeflate_free_compressor(m_compressor);
}

void DeflatePieceCompressor::compress(const unsigned char* input, std::size_t length, bool last,
                                      std::vector<unsigned char>& out) {
    out.resize(libdeflate_deflate_compress_bound(m_compressor, length));
    const std::size_t written = libdeflate_deflate_compress(m_compressor, input, length, out.data(), out.size());
    if (written == 0)
        throw std::runtime_error("libdeflate_deflate_compress");
    out.resize(written);
    const Scan scan = scanBlocks(out.data(), out.size(), m_decoded, length);
    if (length > 0 && std::memcmp(m_decoded.data(), input, length) != 0)
        throw std::runtime_error("deflate piece decodes to other bytes");
    if (!last)
        makeContinuable(out, scan);
    out.shrink_to_fit(); // it waits in the pipeline: only its bytes, not the bound, stay in memory
}
