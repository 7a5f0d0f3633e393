#include "ZipEntryReader.h"

#include <zip.h>

struct ZipEntryReader::Handles {
    zip_t* archive = nullptr;
    zip_file_t* entry = nullptr;

    ~Handles() {
        if (entry != nullptr)
            zip_fclose(entry);
        if (archive != nullptr)
            zip_discard(archive);
    }
};

ZipEntryReader::ZipEntryReader() : m_handles(std::make_unique<Handles>()) {}

ZipEntryReader::~ZipEntryReader() = default;

Status ZipEntryReader::open(const std::string& archivePath, const std::string& name, const std::string& password) {
    m_handles = std::make_unique<Handles>();
    int openError = 0;
    m_handles->archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &openError);
    if (m_handles->archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        std::string text = archivePath + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return Status::failure(text);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_handles->archive, name.c_str(), 0, &st) < 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        return Status::failure(archivePath + ": " + name + ": " + zip_strerror(m_handles->archive));
    m_size = st.size;
    m_handles->entry =
        zip_fopen_encrypted(m_handles->archive, name.c_str(), 0, password.empty() ? nullptr : password.c_str());
    if (m_handles->entry == nullptr)
        return Status::failure(archivePath + ": " + name + ": " + zip_strerror(m_handles->archive));
    return Status::success();
}

ssize_t ZipEntryReader::read(char* buffer, size_t capacity) {
    if (m_handles->entry == nullptr) {
        m_error = "the entry is not open";
        return -1;
    }
    const zip_int64_t got = zip_fread(m_handles->entry, buffer, capacity);
    if (got < 0) {
        m_error = zip_file_strerror(m_handles->entry);
        return -1;
    }
    return static_cast<ssize_t>(got);
}
