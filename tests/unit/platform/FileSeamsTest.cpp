/*
 * Tests the file helpers: PendingFile writes beside a target and replaces it only on commit,
 * ReadWholeFile loads a whole file into a string, and FileLock holds an exclusive lock for its
 * lifetime. The PendingFile tests close the object's scope before looking at the folder. othersIn
 * then flags any extra name left behind.
 */
#include "TempDir.h"

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/ReadFile.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Names in the folder besides the ones given: a temporary file left behind shows up here.
std::vector<std::string> othersIn(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // Keeps only the permission and special bits, so a mode compares directly with 0640; a path
    // that cannot be stat'ed gives 0.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PendingFileTest, TargetChangesOnlyOnCommitAndNothingIsLeftBehind) {
    struct Case {
        const char* name;
        bool commit;
        bool onlyNew;
        int result;
        std::string content; // of the target afterwards
    };
    // commitNew refuses with EEXIST when the target already exists and leaves "old" in place,
    // where commit replaces it.
    const Case cases[] = {
        {"abandoned", false, false, 0, "old"},
        {"committed", true, false, 0, "new"},
        {"committed as new over an existing file", true, true, EEXIST, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("target");
        ASSERT_TRUE(writeFile(target, "old"));
        {
            PendingFile file(target, 0640);
            ASSERT_EQ(file.error(), 0);
            ASSERT_TRUE(WriteAll(file.fd(), "new"));
            // Until commit, the written text exists only in the pending file.
            EXPECT_EQ(readFile(target), "old") << "visible before the commit";
            if (c.commit) {
                EXPECT_EQ(c.onlyNew ? file.commitNew() : file.commit(), c.result);
            }
        }
        EXPECT_EQ(readFile(target), c.content);
        EXPECT_EQ(othersIn(dir.path(), {"target"}), std::vector<std::string>{});
        if (c.content == "new") {
            // Only a committed file takes the mode given to PendingFile.
            EXPECT_EQ(modeOf(target), 0640u);
        }
    }
}

TEST(PendingFileTest, CommitNewPlacesAFileWhereNoneWas) {
    TempDir dir;
    const std::string target = dir.file("unit");
    {
        PendingFile file(target, 0644);
        ASSERT_TRUE(WriteAll(file.fd(), "text"));
        EXPECT_EQ(file.commitNew(), 0);
    }
    EXPECT_EQ(readFile(target), "text");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(othersIn(dir.path(), {"unit"}), std::vector<std::string>{});
}

TEST(PendingFileTest, MissingFolderIsReported) {
    TempDir dir;
    // The target's folder does not exist, so creation fails with ENOENT, and commit hands back
    // that same error.
    PendingFile file(dir.file("missing/target"), 0600);
    EXPECT_EQ(file.error(), ENOENT);
    EXPECT_EQ(file.commit(), ENOENT);
}

TEST(ReadWholeFileTest, ReadsFilesWithAndWithoutAKnownLength) {
    TempDir dir;
    // 3 * 65536 + 17 = 196625 bytes, a length that is no multiple of 65536.
    const std::string big(3 * 65536 + 17, 'x');
    ASSERT_TRUE(writeFile(dir.file("big"), big));
    ASSERT_TRUE(writeFile(dir.file("empty"), ""));
    // content starts non-empty to show that each read replaces it, and that a failed read leaves
    // it empty.
    std::string content = "stale";
    EXPECT_EQ(ReadWholeFile(dir.file("big"), content), 0);
    EXPECT_TRUE(content == big);
    EXPECT_EQ(ReadWholeFile(dir.file("empty"), content), 0);
    EXPECT_EQ(content, "");
    // /proc files report no length: the whole text is read all the same.
    EXPECT_EQ(ReadWholeFile("/proc/self/status", content), 0);
    EXPECT_NE(content.find("\nPid:"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(dir.file("missing"), content), ENOENT);
    EXPECT_EQ(content, "");
    EXPECT_EQ(ReadWholeFile(dir.path(), content), EISDIR);
}

TEST(FileLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
    TempDir dir;
    const std::string path = dir.file("task.lock");
    {
        FileLock first(path, FileLock::Wait::No);
        ASSERT_TRUE(first.locked());
        // With Wait::No, a second holder of the same path is refused at once with EWOULDBLOCK
        // instead of blocking.
        FileLock second(path, FileLock::Wait::No);
        EXPECT_FALSE(second.locked());
        EXPECT_EQ(second.error(), EWOULDBLOCK);
    }
    FileLock again(path, FileLock::Wait::No);
    EXPECT_TRUE(again.locked());
    EXPECT_EQ(modeOf(path), 0600u);
    std::filesystem::create_symlink(path, dir.file("planted.lock"));
    FileLock throughLink(dir.file("planted.lock"), FileLock::Wait::No);
    // Opening the lock through a symbolic link fails with ELOOP, so a planted link cannot point
    // the lock at another file.
    EXPECT_EQ(throughLink.error(), ELOOP);
}

} // namespace
