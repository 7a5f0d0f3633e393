#include "TempDir.h"

#include "platform/NetworkFolder.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace {

TEST(NetworkFolderTest, FileSystemTypes) {
    const std::vector<std::pair<long, bool>> cases = {
        {NFS_SUPER_MAGIC, true},
        {SMB_SUPER_MAGIC, true},
        {static_cast<long>(0xff534d42), true},
        {0xfe534d42L, true},
        {AFS_SUPER_MAGIC, true},
        {AFS_FS_MAGIC, true},
        {0x00c36400, true},
        {0x65735546, true},
        {V9FS_MAGIC, true},
        {CODA_SUPER_MAGIC, true},
        {NCP_SUPER_MAGIC, true},
        {EXT4_SUPER_MAGIC, false},
        {TMPFS_MAGIC, false},
        {BTRFS_SUPER_MAGIC, false},
        {XFS_SUPER_MAGIC, false},
        {MSDOS_SUPER_MAGIC, false},
        {OVERLAYFS_SUPER_MAGIC, false},
        {PROC_SUPER_MAGIC, false},
        {static_cast<int>(0xff534d42), true}, // the same type as a sign-extended 32-bit f_type
    };
    for (const auto& [type, network] : cases)
        EXPECT_EQ(IsNetworkFileSystemType(type), network) << std::hex << type;
}

// No network file system can be mounted here: the local folders, and paths that do not exist yet, which are
// judged by their nearest existing parent.
TEST(NetworkFolderTest, LocalFoldersAndMissingOnes) {
    TempDir dir;
    for (const std::string& path : {dir.path(), dir.file("not/yet/there"), dir.path() + "/missing/", std::string("/"),
                                    std::string("relative/missing"), std::string(""), std::string("/dev/shm")}) {
        const Result<bool> network = IsNetworkFolder(path);
        ASSERT_TRUE(network.ok()) << path << ": " << network.error();
        EXPECT_FALSE(*network) << path;
    }
    ASSERT_TRUE(writeFile(dir.file("file"), ""));
    const Result<bool> underFile = IsNetworkFolder(dir.file("file/below"));
    ASSERT_TRUE(underFile.ok()) << underFile.error();
    EXPECT_FALSE(*underFile);
}

} // namespace
