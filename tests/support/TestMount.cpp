/*
 * Mounts a tmpfs on a test folder, can remount it read-only, and detaches it in the destructor.
 * The folder is recorded only after a successful mount, so a failed mount is never unmounted.
 */
#include "TestMount.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

TestMount::~TestMount() {
    if (!m_folder.empty())
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

Status TestMount::mountTmpfs(const std::string& folder, size_t sizeBytes) {
    // Rounds up to whole 4096-byte pages and converts them to KiB: 5000 bytes gives
    // (5000+4095)/4096 = 2 pages, so size=8k.
    const size_t kib = (sizeBytes + 4095) / 4096 * 4;
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return Status::failure("cannot mount a tmpfs on " + folder + ": " + SystemErrorText(errno) +
                               (::geteuid() != 0 ? " (the test does not run as root)" : ""));
    m_folder = folder;
    return Status::success();
}

Status TestMount::remountReadOnly() {
    // Needs a prior successful mountTmpfs. The nosuid and nodev flags of the first mount are
    // passed again, as a remount applies the flag set it is given.
    if (::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
        return Status::failure("cannot remount " + m_folder + " read-only: " + SystemErrorText(errno));
    return Status::success();
}
