#include "NetworkFolder.h"

#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <sys/vfs.h>

namespace {

// Magic numbers of statfs(2) f_type (linux/magic.h and the file systems' own headers).
constexpr unsigned long NetworkTypes[] = {
    0x6969,     // NFS
    0x517b,     // SMB (smbfs)
    0xff534d42, // CIFS
    0xfe534d42, // SMB2 (cifs.ko with SMB 2 and later)
    0x5346414f, // AFS (OpenAFS)
    0x6b414653, // AFS (kAFS)
    0x00c36400, // Ceph
    0x65735546, // FUSE: sshfs, GlusterFS and others
    0x01021997, // 9p (v9fs)
    0x73757245, // Coda
    0x564c,     // NCP
};

} // namespace

bool IsNetworkFileSystemType(long type) {
    const auto value = static_cast<unsigned long>(type) & 0xffffffffUL;
    return std::find(std::begin(NetworkTypes), std::end(NetworkTypes), value) != std::end(NetworkTypes);
}

Result<bool> IsNetworkFolder(const std::string& path) {
    std::string current = path.empty() ? "." : path;
    for (;;) {
        struct statfs info {};
        if (::statfs(current.c_str(), &info) == 0)
            return IsNetworkFileSystemType(static_cast<long>(info.f_type));
        if (errno != ENOENT && errno != ENOTDIR)
            return Result<bool>::failure(current + ": " + SystemErrorText(errno));
        // Up to the parent: drop trailing slashes, then the last name.
        const size_t end = current.find_last_not_of('/');
        if (end == std::string::npos)
            return Result<bool>::failure(path + ": " + SystemErrorText(ENOENT));
        const size_t slash = current.rfind('/', end);
        if (slash == std::string::npos)
            current = ".";
        else
            current = slash == 0 ? "/" : current.substr(0, slash);
    }
}
