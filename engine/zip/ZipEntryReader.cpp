/*
 * Opens a zip archive read-only and one entry in it, then delivers the entry's decrypted, inflated
 * bytes piece by piece through zip_fread. Handles owns both libzip handles; each open replaces
 * them, and a failed open keeps what it opened until the next open or destruction.
 */
#include "ZipEntryReader.h"

#include "LibzipHandles.h"

struct ZipEntryReader::Handles {
    ZipPtr archive;
    // Members are destroyed in reverse order, so entry, declared second, is closed first.
    ZipFilePtr entry; // closed before its archive
};

ZipEntryReader::ZipEntryReader() : m_handles(std::make_unique<Handles>()) {}

ZipEntryReader::~ZipEntryReader() = default;

Status ZipEntryReader::open(const std::string& archivePath, const std::string& name, const std::string& password) {
    // Each open starts from fresh handles, which closes any previous entry before its archive.
    m_handles = std::make_unique<Handles>();
    int openError = 0;
    m_handles->archive.reset(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!m_handles->archive)
        return Status::failure(archivePath + ": " + ZipError(openError).text());
    zip_t* archive = m_handles->archive.get();
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry whose size libzip cannot report is refused, so size() is meaningful after every
    // successful open.
    if (zip_stat(archive, name.c_str(), 0, &st) < 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        return Status::failure(archivePath + ": " + name + ": " + zip_strerror(archive));
    m_size = st.size;
    m_handles->entry.reset(
        zip_fopen_encrypted(archive, name.c_str(), 0, password.empty() ? nullptr : password.c_str()));
    if (!m_handles->entry)
        return Status::failure(archivePath + ": " + name + ": " + zip_strerror(archive));
    return Status::success();
}

ssize_t ZipEntryReader::read(char* buffer, size_t capacity) {
    // Reading before a successful open reports an error instead of passing a null handle to
    // libzip.
    if (!m_handles->entry) {
        m_error = "the entry is not open";
        return -1;
    }
    const zip_int64_t got = zip_fread(m_handles->entry.get(), buffer, capacity);
    if (got < 0) {
        m_error = zip_file_strerror(m_handles->entry.get());
        return -1;
    }
    return static_cast<ssize_t>(got);
}
