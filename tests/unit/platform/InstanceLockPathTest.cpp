#include "ScopedEnvironment.h"
#include "TempDir.h"

#include "platform/InstanceLockPath.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(InstanceLockPathTest, RuntimeFolderOrTemporaryFolderWithTheUserId) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("file"), ""));
    const std::string uid = std::to_string(::getuid());
    struct Case {
        std::optional<std::string> runtime;
        std::optional<std::string> tmp;
        std::string lock;
    };
    const std::vector<Case> cases = {
        {dir.path(), std::nullopt, dir.path() + "/quorman.lock"},
        {std::nullopt, std::nullopt, "/tmp/quorman-" + uid + ".lock"},
        {std::nullopt, dir.path(), dir.path() + "/quorman-" + uid + ".lock"},
        {dir.file("missing"), std::nullopt, "/tmp/quorman-" + uid + ".lock"},
        {dir.file("file"), std::nullopt, "/tmp/quorman-" + uid + ".lock"},
        {"relative", "relative", "/tmp/quorman-" + uid + ".lock"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnvironment tmp("TMPDIR", c.tmp);
        EXPECT_EQ(InstanceLockPath(), c.lock) << c.runtime.value_or("(unset)");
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
    ScopedEnvironment tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(InstanceLockPath(), "/tmp/quorman-0.lock");
}

} // namespace
