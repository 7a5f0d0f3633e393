#pragma once

#include "ZipArchive.h"

#include <zip.h>

#include <cstddef>
#include <string>
#include <vector>

// How a file is deflated before libzip stores it: independent blocks compressed on worker threads.
// zlib's level 6 on 1 MiB blocks makes a gbak backup as small as Info-ZIP's "zip -9" does, for about half
// its CPU time spread over all cores (bench/zip_bench.sh); higher levels cost much more for a few per mille.
struct DeflateSettings {
    int level = 6;
    std::size_t blockSize = std::size_t{1} << 20;
    unsigned threads = 0; // 0: one per processor
};

// A libzip source that delivers the file at path as one raw deflate stream. Its stat reports the
// compression method deflate, the uncompressed size and, once everything was read, the CRC-32, so libzip
// stores the stream as it is (and encrypts it when the entry has a password). The file is read in blocks;
// memory stays bounded whatever its size. Returns nullptr with error set when the file cannot be opened.
zip_source_t* NewDeflateSource(const std::string& path, const DeflateSettings& settings, zip_error_t* error);

// AddToZip with explicit deflate settings (AddToZip uses the defaults); for measurements.
Status AddToZip(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password,
                const DeflateSettings& settings);
