/*
 * Packs a list of files into the zip archive at a path with libzip, creating the archive when it
 * is absent. AddToZip opens it, adds each file through addEntry as a level-6 deflate entry,
 * AES-256 encrypted when the password is not empty, and then closes it. Any failure returns a
 * Status naming the path or entry, and ZipPtr discards every pending change.
 */
#include "ZipArchive.h"

#include <zip.h>

#include <memory>

namespace {

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Status addEntry(zip_t* za, const ZipInput& file, const std::string& password) {
    zip_source_t* source = zip_source_file(za, file.path.c_str(), 0, -1);
    if (source == nullptr)
        return Status::failure(file.path + ": " + zip_strerror(za));
    // ZIP_FL_OVERWRITE replaces an entry of the same name already in the archive instead of
    // failing.
    const zip_int64_t index = zip_file_add(za, file.name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds, so a failed add must free
        // it here.
        zip_source_free(source);
        return Status::failure(file.name + ": " + zip_strerror(za));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, entry, ZIP_CM_DEFLATE, 6) < 0)
        return Status::failure(file.name + ": " + zip_strerror(za));
    if (!password.empty() && zip_file_set_encryption(za, entry, ZIP_EM_AES_256, password.c_str()) < 0)
        return Status::failure(file.name + ": " + zip_strerror(za));
    return Status::success();
}

} // namespace

Status AddToZip(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password) {
    int openError = 0;
    ZipPtr za(zip_open(archivePath.c_str(), ZIP_CREATE, &openError));
    if (!za)
        return Status::failure(archivePath + ": " + openErrorText(openError));
    for (const ZipInput& file : files) {
        if (Status added = addEntry(za.get(), file, password); !added)
            return added;
    }
    // zip_close writes a temporary file and renames it over the archive only when everything was written.
    if (zip_close(za.get()) < 0)
        return Status::failure(archivePath + ": " + zip_strerror(za.get()));
    // Releasing without zip_discard keeps the archive from being freed twice; after a failed close
    // the pointer still owns it and discards it.
    std::ignore = za.release(); // closed: zip_close freed it
    return Status::success();
}
