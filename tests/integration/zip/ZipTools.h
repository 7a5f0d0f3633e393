#pragma once

#include <ostream>
#include <string>
#include <vector>

// Independent zip tools that open the archives the engine writes: 7-Zip and libarchive's bsdtar.
enum class ZipTool { SevenZip, Bsdtar };

const char* toolName(ZipTool tool);

struct ToolResult {
    int exitCode = -1;
    std::string output; // what the tool printed, for failure messages
};

// Extracts every entry of the archive into folder, with the password when it is not empty.
ToolResult extractAll(ZipTool tool, const std::string& archive, const std::string& folder, const std::string& password);

// Tests the archive with 7-Zip (CRC and, for AES entries, the authentication code of every entry).
ToolResult testArchive(const std::string& archive, const std::string& password);

struct ZipEntryInfo {
    std::string name;
    bool encrypted = false;
    std::string method; // as 7-Zip names it, e.g. "AES-256 Deflate"
    unsigned long long size = 0;
};

// The entries as 7-Zip lists them (names and encryption need no password).
std::vector<ZipEntryInfo> listEntries(const std::string& archive);

// An entry as libzip reads it from the archive's central directory (all zero when it is not there).
struct ZipEntryStat {
    unsigned crc = 0;
    unsigned long long size = 0;
    unsigned long long compressedSize = 0;
    bool operator==(const ZipEntryStat&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ZipEntryStat& s);
ZipEntryStat entryStat(const std::string& archive, const std::string& name);

// Deterministic test data of the given size that compresses like a real backup would: runs of text,
// binary records with small numbers and stretches of random bytes.
std::string mixedData(std::size_t size, unsigned seed);
