#pragma once

#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// Reads one entry of a zip archive from its start to its end, decrypting (AES or traditional) with the password
// and inflating piece by piece: the entry is never held in memory or on disk in full.
class ZipEntryReader {
public:
    ZipEntryReader();
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    // Opens entry name of the archive; an empty password reads an unencrypted entry (an encrypted one then fails
    // with the library's words).
    Status open(const std::string& archivePath, const std::string& name, const std::string& password);
    // The entry's uncompressed size, once open.
    uint64_t size() const { return m_size; }
    // Up to capacity bytes of the entry: the count read, 0 at its end, -1 on an error (error() says which; a
    // damaged or truncated archive and a wrong password end here).
    ssize_t read(char* buffer, size_t capacity);
    const std::string& error() const { return m_error; }

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
    uint64_t m_size = 0;
    std::string m_error;
};
