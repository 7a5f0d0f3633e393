#include "ZipArchive.h"

#include "LibzipHandles.h"
#include "ZipDeflateSource.h"
#include "platform/FileFlush.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// A regular file readable and writable by its owner only, in the Unix form of the entry's external attributes.
constexpr zip_uint32_t EntryMode = S_IFREG | 0600;

// Replaces an entry of the same name by deleting it and adding a new one: the new entry starts from a fresh
// directory record instead of inheriting the sizes and flags of the one it replaces.
Status addEntry(zip_t* za, const ZipInput& file, const std::string& password, const DeflateSettings& settings) {
    ZipError error;
    zip_source_t* source = file.deflated ? NewDeflatedFileSource(file.deflated, error.get())
                                         : NewDeflateSource(file.path, settings, error.get());
    if (source == nullptr)
        return Status::failure(file.path + ": " + error.text());
    const zip_int64_t existing = zip_name_locate(za, file.name.c_str(), 0);
    if (existing >= 0 && zip_delete(za, static_cast<zip_uint64_t>(existing)) < 0) {
        zip_source_free(source);
        return Status::failure(file.name + ": " + zip_strerror(za));
    }
    const zip_int64_t index = zip_file_add(za, file.name.c_str(), source, 0);
    if (index < 0) {
        zip_source_free(source);
        return Status::failure(file.name + ": " + zip_strerror(za));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    // The mode an extracting tool gives the file: the owner's only, as the archive itself, whatever the umask
    // where it is extracted.
    if (zip_file_set_external_attributes(za, entry, 0, ZIP_OPSYS_UNIX, EntryMode << 16) < 0)
        return Status::failure(file.name + ": " + zip_strerror(za));
    if (!password.empty() && zip_file_set_encryption(za, entry, ZIP_EM_AES_256, password.c_str()) < 0)
        return Status::failure(file.name + ": " + zip_strerror(za));
    return Status::success();
}

// What zip_open says of a file that is no zip archive, or one whose records contradict each other.
bool damagedArchive(int openError) {
    return openError == ZIP_ER_NOZIP || openError == ZIP_ER_INCONS;
}

// An empty archive: only the end of central directory record, no entries, no comment.
constexpr char EmptyArchive[22] = {'P', 'K', 5, 6};

// libzip gives its temporary file, and so the new archive, the mode of the archive it updates (for a new one,
// what the umask leaves). An archive holds the whole database: it is given the owner-only mode first, created
// as an empty archive when missing. created tells the caller to remove it again when the archive cannot be
// written.
Status prepareOwnerOnly(const std::string& archivePath, bool& created) {
    const mode_t mode = OwnerOnlyMode(FolderOf(archivePath));
    UniqueFd fd(::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    created = fd.get() >= 0;
    if (!created && errno == EEXIST) {
        fd.reset(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode))
            return Status::success(); // not an archive: the zip library reports it
    }
    if (fd.get() < 0 || ::fchmod(fd.get(), mode) != 0 ||
        (created && (!WriteAll(fd.get(), EmptyArchive, sizeof EmptyArchive) || !fd.close()))) {
        const int error = errno;
        if (created)
            ::unlink(archivePath.c_str());
        created = false;
        return Status::failure(archivePath + ": " + SystemErrorText(error));
    }
    return Status::success();
}

Status writeArchive(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password,
                    const DeflateSettings& settings) {
    int openError = 0;
    ZipPtr za(zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_CHECKCONS, &openError));
    // The slot's archive is ours, and one the library cannot read holds nothing that could be kept: a new
    // archive takes its place. It is written whole into the library's temporary file and renamed over the
    // damaged one only then, so a failure now leaves the folder as it was.
    if (!za && damagedArchive(openError))
        za.reset(zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError));
    if (!za)
        return Status::failure(archivePath + ": " + ZipError(openError).text());
    for (const ZipInput& file : files) {
        if (Status added = addEntry(za.get(), file, password, settings); !added)
            return added;
    }
    // zip_close writes a temporary file and renames it over the archive only when everything was written.
    if (zip_close(za.get()) < 0)
        return Status::failure(archivePath + ": " + zip_strerror(za.get()));
    std::ignore = za.release(); // zip_close freed it
    return Status::success();
}

} // namespace

Status AddToZip(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password,
                const DeflateSettings& settings) {
    bool created = false;
    if (Status prepared = prepareOwnerOnly(archivePath, created); !prepared)
        return prepared;
    Status written = writeArchive(archivePath, files, password, settings);
    if (!written && created)
        ::unlink(archivePath.c_str());
    return written;
}

std::optional<std::string> DamagedArchive(const std::string& archivePath) {
    struct stat st {};
    if (::lstat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    int openError = 0;
    ZipPtr za(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (za || !damagedArchive(openError))
        return std::nullopt;
    return ZipError(openError).text();
}

Status CheckEntry(const std::string& archivePath, const std::string& name, unsigned long long size) {
    int openError = 0;
    ZipPtr za(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!za)
        return Status::failure(archivePath + ": " + ZipError(openError).text());
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za.get(), name.c_str(), 0, &st) < 0)
        return Status::failure(name + ": " + zip_strerror(za.get()));
    if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size != size)
        return Status::failure(name + ": the entry's size is not the file's.");
    return Status::success();
}

Status AddToZip(const std::string& archivePath, const std::vector<ZipInput>& files, const std::string& password) {
    return AddToZip(archivePath, files, password, DeflateSettings{});
}
