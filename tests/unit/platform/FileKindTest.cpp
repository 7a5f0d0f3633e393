/*
 * Checks that KindOf and the predicates built on it agree for every kind of path: plain and
 * executable files, a folder, a FIFO, a device, links followed to each target, a dangling link and
 * paths that cannot exist. Each case states only the expected FileKind and executable flag. The
 * loop derives from these what PathExists, IsRegularFile, IsFolder, IsExecutableFile and
 * RegularFileSize must answer.
 */
#include "platform/FileKind.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileKindTest, EachKindAndLinksFollowed) {
    TempDir folder;
    const std::string data = folder.file("data");
    const std::string program = folder.file("program");
    const std::string sub = folder.file("sub");
    ASSERT_TRUE(writeFile(data, "12345"));
    ASSERT_TRUE(writeFile(program, "#!/bin/sh\n"));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(data.c_str(), folder.file("to-data").c_str()), 0);
    ASSERT_EQ(::symlink(program.c_str(), folder.file("to-program").c_str()), 0);
    ASSERT_EQ(::symlink(sub.c_str(), folder.file("to-sub").c_str()), 0);
    ASSERT_EQ(::symlink(folder.file("gone").c_str(), folder.file("dangling").c_str()), 0);

    const struct {
        std::string path;
        FileKind kind;
        bool executable;
    } cases[] = {
        {data, FileKind::Regular, false},
        {program, FileKind::Regular, true},
        {sub, FileKind::Folder, false}, // searchable, yet no file to execute
        {folder.file("pipe"), FileKind::Other, false},
        {"/dev/null", FileKind::Other, false},
        {folder.file("to-data"), FileKind::Regular, false},
        {folder.file("to-program"), FileKind::Regular, true},
        {folder.file("to-sub"), FileKind::Folder, false},
        {folder.file("dangling"), FileKind::Missing, false},
        {folder.file("gone"), FileKind::Missing, false},
        {data + "/below", FileKind::Missing, false},
        {"", FileKind::Missing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        // A path below a regular file and the empty string both come out as Missing, not as an
        // error of their own.
        EXPECT_EQ(KindOf(c.path), c.kind);
        // Every kind but Missing exists, so a FIFO or /dev/null exists while being neither a
        // regular file nor a folder.
        EXPECT_EQ(PathExists(c.path), c.kind != FileKind::Missing);
        EXPECT_EQ(IsRegularFile(c.path), c.kind == FileKind::Regular);
        EXPECT_EQ(IsFolder(c.path), c.kind == FileKind::Folder);
        EXPECT_EQ(IsExecutableFile(c.path), c.executable);
        EXPECT_EQ(RegularFileSize(c.path).has_value(), c.kind == FileKind::Regular);
    }
    // Sizes are taken through the link: 5 for "12345", and 10 for "#!/bin/sh\n", whose newline is
    // one byte.
    EXPECT_EQ(RegularFileSize(folder.file("to-data")), 5u);
    EXPECT_EQ(RegularFileSize(program), 10u);
}

} // namespace
