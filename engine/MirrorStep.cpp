#include "MirrorStep.h"

#include "RunContext.h"
#include "platform/FileFlush.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"
#include "platform/WriteBack.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies all of in to out, handing each written step to write-back at once so the fdatasync before the rename
// finds little left to do; false with errno set on failure.
bool copyContent(int in, int out) {
    SequentialWriteBack writeBack(out);
    off_t copied = 0;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, SequentialWriteBack::Step, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            copied += n;
            if (!writeBack.advance(copied))
                return false;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break; // this pair of file systems cannot copy in the kernel: plain reads and writes below
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got)))
            return false;
        copied += got;
        if (!writeBack.advance(copied))
            return false;
    }
}

// 0 on success, else the errno of the failed operation. The temporary copy never outlives a failure.
int copyIntoPlace(const std::string& source, const std::string& target) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return errno;
    auto slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0)
        return errno;
    int error = 0;
    // The copy holds the whole database: its owner's only, whatever the source's mode.
    if (!copyContent(in.get(), out.get()) || ::fchmod(out.get(), OwnerOnlyMode(folder)) != 0 ||
        ::fdatasync(out.get()) != 0 || !out.close() || ::rename(temporary.data(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.data());
    return error;
}

} // namespace

std::string MirrorFileName(const std::string& backupFile, const std::string& mirrorFolder) {
    auto slash = backupFile.rfind('/');
    return mirrorFolder + "/" + (slash == std::string::npos ? backupFile : backupFile.substr(slash + 1));
}

void MirrorBackup(RunContext& run, const std::string& backupFile, const std::string& mirrorFolder) {
    struct stat st {};
    if (::stat(backupFile.c_str(), &st) != 0) {
        run.Trace("Can't find backup file to be mirrored.");
        run.AddRunError("Mirror step: Backup file to be mirrored not found.");
        return;
    }
    int error = copyIntoPlace(backupFile, MirrorFileName(backupFile, mirrorFolder));
    if (error == 0) {
        run.Trace("Backup file mirrored.");
        return;
    }
    run.Trace("Can't mirror backup file. Error: " + SystemErrorText(error));
    run.AddRunError("Mirror step: Error executing mirror. Error: " + SystemErrorText(error));
}
