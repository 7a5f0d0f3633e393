/*
 * Tests ReadAt, which reads a range at an offset and reports the bytes read and an errno, and
 * ReadExactlyAt, which gives 0 only when the whole range was read. The cases read within, across
 * and past the end of the file. They also cover descriptors that cannot be read at an offset, and
 * proc files that hand out the range in several short reads.
 */
#include "platform/ReadAt.h"
#include "platform/UniqueFd.h"

#include "TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

TEST(ReadAtTest, ReadsTheRangeAskedAndSaysWhereTheFileEnds) {
    TempDir folder;
    const std::string path = folder.file("data");
    std::string content;
    // Decimal numbers joined by commas make the text at each offset distinct, so a read from the
    // wrong place would not match.
    for (int i = 0; content.size() < 100000; ++i)
        content += std::to_string(i) + ",";
    ASSERT_TRUE(writeFile(path, content));
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    // For example, asking 1000 bytes from 10 before the end gives ReadAt 10 bytes and no error,
    // while ReadExactlyAt gives ENODATA.
    const struct {
        const char* what;
        size_t length;
        uint64_t offset;
        size_t bytes;    // ReadAt
        int exactResult; // ReadExactlyAt
    } cases[] = {
        {"whole file", content.size(), 0, content.size(), 0},     {"middle", 5000, 12345, 5000, 0},
        {"past the end", 1000, content.size() - 10, 10, ENODATA}, {"at the end", 10, content.size(), 0, ENODATA},
        {"beyond the end", 10, content.size() + 100, 0, ENODATA}, {"nothing", 0, 17, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer(c.length, '\0');
        const ReadAtResult read = ReadAt(fd.get(), buffer.data(), c.length, c.offset);
        EXPECT_EQ(read.error, 0);
        ASSERT_EQ(read.bytes, c.bytes);
        // The offset is clamped to the file size, which keeps substr valid in the beyond-the-end
        // case, where both sides are empty.
        EXPECT_EQ(buffer.substr(0, read.bytes), content.substr(std::min<size_t>(c.offset, content.size()), c.bytes));
        EXPECT_EQ(ReadExactlyAt(fd.get(), buffer.data(), c.length, c.offset), c.exactResult);
    }
    // The descriptor's own position is not moved.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

TEST(ReadAtTest, FailedReadGivesItsErrno) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd readEnd(fds[0]);
    const UniqueFd writeEnd(fds[1]);
    char buffer[8];
    const ReadAtResult pipe = ReadAt(readEnd.get(), buffer, sizeof buffer, 0);
    // A pipe has no offsets, so the read fails with ESPIPE and counts no bytes.
    EXPECT_EQ(pipe.error, ESPIPE);
    EXPECT_EQ(pipe.bytes, 0u);
    EXPECT_EQ(ReadExactlyAt(readEnd.get(), buffer, sizeof buffer, 0), ESPIPE);

    TempDir folder;
    const UniqueFd directory(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(ReadAt(directory.get(), buffer, sizeof buffer, 0).error, EISDIR);
    EXPECT_EQ(ReadExactlyAt(-1, buffer, sizeof buffer, 0), EBADF);
}

// Files of the proc file system hand out at most a page per read: the range asked comes in over several reads.
TEST(ReadAtTest, ShortReadsAreJoined) {
    const char* const path = "/proc/kallsyms";
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        GTEST_SKIP() << path << " cannot be read here";
    std::ifstream stream(path, std::ios::binary);
    std::string expected;
    expected.resize(64 * 1024);
    stream.read(expected.data(), static_cast<std::streamsize>(expected.size()));
    expected.resize(static_cast<size_t>(stream.gcount()));
    ASSERT_GT(expected.size(), 3 * 4096u) << "too short to need several reads";

    char probe[1 << 16];
    // A single 64 KiB pread must come back short, or ReadAt's joining of partial reads goes
    // untested.
    ASSERT_LT(::pread(fd.get(), probe, sizeof probe, 0), static_cast<ssize_t>(expected.size()))
        << "one read gives it all: the join is not exercised";
    std::string got(expected.size(), '\0');
    const ReadAtResult read = ReadAt(fd.get(), got.data(), got.size(), 0);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.bytes, expected.size());
    EXPECT_EQ(got, expected);
}

} // namespace
