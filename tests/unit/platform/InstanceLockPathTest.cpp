/*
 * Tests where InstanceLockPath puts the lock, setting XDG_RUNTIME_DIR, HOME and TMPDIR for each
 * case through ScopedEnvironment. The runtime folder is tried first. Next comes quorvel under
 * HOME's .cache. Last is a per-user name in TMPDIR, or in /tmp. A candidate that is missing, not a
 * folder, relative, a link, writable by others or owned by another user is passed over.
 */
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include "platform/InstanceLockPath.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(InstanceLockPathTest, RuntimeFolderOrPrivateCacheFolderOrTemporaryFolderWithTheUserId) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("file"), ""));
    std::filesystem::create_directory(dir.file("home"));
    const std::string cache = dir.file("home/.cache/quorvel/quorman.lock");
    const std::string uid = std::to_string(::getuid());
    struct Case {
        std::optional<std::string> runtime;
        std::optional<std::string> home;
        std::optional<std::string> tmp;
        std::string lock;
    };
    // For example, a runtime folder that is missing, a plain file or relative falls through to the
    // cache folder. With HOME unset, missing or relative, the per-user name goes into TMPDIR, or
    // into /tmp when TMPDIR is unset or relative.
    const std::vector<Case> cases = {
        {dir.path(), dir.file("home"), std::nullopt, dir.path() + "/quorman.lock"},
        {std::nullopt, dir.file("home"), std::nullopt, cache},
        {dir.file("missing"), dir.file("home"), dir.path(), cache},
        {dir.file("file"), dir.file("home"), std::nullopt, cache},
        {"relative", dir.file("home"), "relative", cache},
        {std::nullopt, std::nullopt, std::nullopt, "/tmp/quorman-" + uid + ".lock"},
        {std::nullopt, dir.file("missing"), dir.path(), dir.path() + "/quorman-" + uid + ".lock"},
        {std::nullopt, "relative", "relative", "/tmp/quorman-" + uid + ".lock"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnvironment home("HOME", c.home);
        ScopedEnvironment tmp("TMPDIR", c.tmp);
        EXPECT_EQ(InstanceLockPath(), c.lock) << c.runtime.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("home/.cache/quorvel").c_str(), &st), 0);
    // The function made the cache folder itself, private to the user.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Without a runtime folder, a name another user can make first is never the lock: a cache folder that others may
// write into, or that another user owns, is passed over for the temporary folder's per-user name.
TEST(InstanceLockPathTest, ACacheFolderOthersControlIsNotUsed) {
    TempDir dir;
    const std::string home = dir.file("home");
    std::filesystem::create_directories(home + "/.cache/quorvel");
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment tmp("TMPDIR", dir.path());
    const std::string fallback = dir.path() + "/quorman-" + std::to_string(::getuid()) + ".lock";
    // A world-writable cache folder is refused; at 0700 it is the lock's folder again.
    ASSERT_EQ(::chmod((home + "/.cache/quorvel").c_str(), 0777), 0);
    EXPECT_EQ(InstanceLockPath(), fallback);
    ASSERT_EQ(::chmod((home + "/.cache/quorvel").c_str(), 0700), 0);
    EXPECT_EQ(InstanceLockPath(), home + "/.cache/quorvel/quorman.lock");
    std::filesystem::remove(home + "/.cache/quorvel");
    // A link in the folder's place is refused, even though it leads to a real folder.
    ASSERT_EQ(::symlink(dir.path().c_str(), (home + "/.cache/quorvel").c_str()), 0);
    EXPECT_EQ(InstanceLockPath(), fallback);
    if (::getuid() == 0) {
        std::filesystem::remove(home + "/.cache/quorvel");
        std::filesystem::create_directory(home + "/.cache/quorvel");
        // Only root can give the folder another owner, so this case runs only as root.
        ASSERT_EQ(::chown((home + "/.cache/quorvel").c_str(), 65534, 65534), 0);
        EXPECT_EQ(InstanceLockPath(), fallback);
    }
}

// A runtime folder of another user is never used.
TEST(InstanceLockPathTest, RuntimeFolderOfAnotherUserIsNotUsed) {
    if (::getuid() != 0)
        GTEST_SKIP() << "changing a folder's owner needs root";
    TempDir dir;
    const std::string other = dir.file("other");
    std::filesystem::create_directory(other);
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", other);
    ScopedEnvironment home("HOME", std::nullopt);
    ScopedEnvironment tmp("TMPDIR", std::nullopt);
    // With HOME and TMPDIR unset, the fallback is /tmp, and root's uid 0 gives quorman-0.lock.
    EXPECT_EQ(InstanceLockPath(), "/tmp/quorman-0.lock");
}

} // namespace
