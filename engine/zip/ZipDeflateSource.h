#pragma once

#include "ZipArchive.h"
#include "ZipBlockDeflater.h"
#include "platform/UniqueFd.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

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
