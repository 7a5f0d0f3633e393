#pragma once

#include "ZipArchive.h"
#include "platform/UniqueFd.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// How a file is deflated before libzip stores it: independent blocks compressed on worker threads with
// libdeflate (DeflatePieceCompressor). Blocks of 1 MiB lose 0.2 % to their independent starts against 4 MiB
// blocks, and keep a run's memory under 20 MB (4 MiB: about 50 MB). Level 7 makes a gbak backup of text-heavy
// data (bench/text_rows.py) a little smaller than zlib's level 6 did, for less CPU time; libdeflate's level 6
// came out 3 % larger there. bench/zip_bench.sh measures other settings.
struct DeflateSettings {
    int level = 7;
    std::size_t blockSize = std::size_t{1} << 20;
    unsigned threads = 0; // 0: one per processor
};

// A file already compressed (while it was written, GrowingFileDeflater): its raw deflate stream in an unnamed
// temporary file, and what identifies the file it stands for.
struct DeflatedFile {
    UniqueFd stream;                  // the stream, from offset 0
    std::uint64_t size = 0;           // of the file
    std::uint64_t compressedSize = 0; // of the stream
    std::uint32_t crc = 0;            // CRC-32 of the file
    time_t mtime = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// A libzip source that delivers a DeflatedFile's stream as the entry's data, exactly as NewDeflateSource would
// have delivered the file's (same stat, same sizes, same CRC). Returns nullptr with error set on failure.
zip_source_t* NewDeflatedFileSource(std::shared_ptr<const DeflatedFile> file, zip_error_t* error);

// A libzip source that delivers the file at path as one raw deflate stream. Its stat reports the
// compression method deflate, the uncompressed size and, once everything was read, the CRC-32, so libzip
// stores the stream as it is (and encrypts it when the entry has a password). The file is read in blocks;
// memory stays bounded whatever its size. Returns nullptr with error set when the file cannot be opened.
zip_source_t* NewDeflateSource(const std::string& path, const DeflateSettings& settings, zip_error_t* error);

// AddToZip with explicit deflate settings (AddToZip uses the defaults); for measurements.
Status AddToZip(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password,
                const DeflateSettings& settings);
