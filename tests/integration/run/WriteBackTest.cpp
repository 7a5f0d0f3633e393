#include "platform/WriteBack.h"
#include "TempDir.h"
#include "core/SchedulerOptions.h"
#include "engine/run/MirrorStep.h"
#include "engine/run/RunContext.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto Period = 5ms;

int openDescriptors() {
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (folder && ::readdir(folder))
        ++count;
    if (folder)
        ::closedir(folder);
    return count;
}

// Waits (at most 10 s) until the follower has started the write-back of expected bytes.
bool reaches(const GrowingFileWriteBack& follower, off_t expected) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (follower.started() == expected)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return follower.started() == expected;
}

void append(const std::string& path, size_t bytes, char fill) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::string block(bytes, fill);
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
    ASSERT_EQ(std::fclose(file), 0);
}

} // namespace

// GBAK's output appears some time after the run starts, grows, may be truncated or replaced under the same name;
// the follower hands whole pages of whatever is there to write-back and leaves no descriptor behind.
TEST(GrowingFileWriteBack, FollowsFileThatAppearsGrowsShrinksAndIsReplaced) {
    TempDir dir;
    const std::string path = dir.file("123.tmp");
    const int descriptorsBefore = openDescriptors();
    {
        GrowingFileWriteBack follower(path, Period);
        std::this_thread::sleep_for(3 * Period);
        EXPECT_EQ(follower.started(), 0);

        append(path, 10000, 'a');
        EXPECT_TRUE(reaches(follower, 8192)) << "the page still being filled is left for later";
        append(path, 3 * 4096, 'b');
        EXPECT_TRUE(reaches(follower, 20480));

        ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
        EXPECT_TRUE(reaches(follower, 4096));

        const std::string other = dir.file("other");
        append(other, 2 * 4096, 'c');
        ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
        append(path, 4096, 'd');
        EXPECT_TRUE(reaches(follower, 3 * 4096)) << "a new file under the name is followed from its start";
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(readFile(path), std::string(2 * 4096, 'c') + std::string(4096, 'd')) << "the file is never written";
}

// Whatever is found under the name, the follower never blocks and its end never waits out the period.
TEST(GrowingFileWriteBack, IgnoresWhatIsNotARegularFileAndStopsAtOnce) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
    };
    const std::string fifo = dir.file("fifo.tmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.tmp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string link = dir.file("link.tmp");
    append(dir.file("target"), 8192, 'x');
    ASSERT_EQ(::symlink(dir.file("target").c_str(), link.c_str()), 0);
    const Case cases[] = {
        {"missing file", dir.file("missing.tmp")},
        {"FIFO", fifo},
        {"folder", folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        {
            GrowingFileWriteBack follower(c.path, std::chrono::hours(1));
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(follower.started(), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "stopping waited out the period";
    }
    // A symbolic link is followed by stat but refused by the open: nothing is started through it.
    GrowingFileWriteBack follower(link, Period);
    std::this_thread::sleep_for(10 * Period);
    EXPECT_EQ(follower.started(), 0);
}

namespace {

std::string patterned(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    return content;
}

} // namespace

TEST(SequentialWriteBack, ReportsFailedWriteBack) {
    SequentialWriteBack writeBack(-1);
    errno = 0;
    EXPECT_FALSE(writeBack.advance(SequentialWriteBack::Step));
    EXPECT_EQ(errno, EBADF);
}

// Steps are started, waited for and dropped from the cache while the file is written; the file stays whole.
TEST(SequentialWriteBack, FileWrittenThroughItKeepsEveryByte) {
    TempDir dir;
    const std::string path = dir.file("copy");
    const std::string content = patterned(5 * SequentialWriteBack::Step + 777);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    SequentialWriteBack writeBack(fd.get(), 2);
    const size_t piece = 3 << 20;
    for (size_t done = 0; done < content.size();) {
        const size_t length = std::min(piece, content.size() - done);
        ASSERT_EQ(::write(fd.get(), content.data() + done, length), static_cast<ssize_t>(length));
        done += length;
        ASSERT_TRUE(writeBack.advance(static_cast<off_t>(done))) << SystemErrorText(errno);
    }
    EXPECT_EQ(::fdatasync(fd.get()), 0);
    EXPECT_TRUE(fd.close());
    EXPECT_TRUE(readFile(path) == content) << "file differs from what was written";
}

// A backup of several steps and a tail is mirrored byte for byte.
TEST(SequentialWriteBack, MirrorCopiesBackupOfSeveralStepsExactly) {
    TempDir dir;
    const std::string backup = dir.file("sales_7.001");
    const std::string content = patterned(3 * SequentialWriteBack::Step + 12345);
    ASSERT_TRUE(writeFile(backup, content));
    const std::string mirror = dir.file("mirror");
    ASSERT_EQ(::mkdir(mirror.c_str(), 0700), 0);
    writeFile(mirror + "/sales_7.001", "old mirror copy");

    TGBAKTask task;
    RunContext run(false, 7, task, SchedulerOptions{});
    MirrorBackup(run, backup, mirror);
    EXPECT_TRUE(run.RunErrors.empty());
    EXPECT_TRUE(readFile(mirror + "/sales_7.001") == content) << "mirror copy differs from the backup";
}
