#include "engine/zip/ZipArchive.h"
#include "TempDir.h"
#include "ZipTools.h"
#include "engine/zip/ZipDeflateSource.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct RoundTripCase {
    ZipTool tool;
    std::string password;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << toolName(c.tool) << (c.password.empty() ? " without password" : " with password");
}

class ZipRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A file of several blocks, a small one and an empty one come back byte for byte from an independent tool,
// encrypted with AES-256 exactly when a password is given.
TEST_P(ZipRoundTrip, EntriesExtractByteIdentical) {
    const RoundTripCase& param = GetParam();
    TempDir dir;
    const std::string big = mixedData(5 * 1024 * 1024 + 12345, 1);
    ASSERT_TRUE(writeFile(dir.file("Sales_7.002"), big));
    ASSERT_TRUE(writeFile(dir.file("gbak.log"), "gbak: writing data for table CUSTOMER\n"));
    ASSERT_TRUE(writeFile(dir.file("empty"), ""));
    const std::string archive = dir.file("Sales_7.002.zip");

    const Status added = AddToZip(
        archive,
        {{dir.file("Sales_7.002"), "Sales_7.002"}, {dir.file("gbak.log"), "gbak.log"}, {dir.file("empty"), "empty"}},
        param.password);
    ASSERT_TRUE(added.ok()) << added.error();

    const std::string out = dir.file("out");
    fs::create_directory(out);
    const ToolResult extracted = extractAll(param.tool, archive, out, param.password);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(readFile(out + "/Sales_7.002") == big) << "big entry differs";
    EXPECT_EQ(readFile(out + "/gbak.log"), "gbak: writing data for table CUSTOMER\n");
    EXPECT_TRUE(fileExists(out + "/empty"));
    EXPECT_EQ(readFile(out + "/empty"), "");

    const std::vector<ZipEntryInfo> entries = listEntries(archive);
    ASSERT_EQ(entries.size(), 3u);
    for (const ZipEntryInfo& entry : entries) {
        EXPECT_EQ(entry.encrypted, !param.password.empty()) << entry.name;
        EXPECT_EQ(entry.method.find("AES-256") != std::string::npos, !param.password.empty()) << entry.method;
        EXPECT_NE(entry.method.find("Deflate"), std::string::npos) << entry.method;
    }
    if (!param.password.empty()) {
        EXPECT_NE(testArchive(archive, "not-the-password").exitCode, 0);
        EXPECT_EQ(testArchive(archive, param.password).exitCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ZipRoundTrip,
                         testing::Values(RoundTripCase{ZipTool::SevenZip, ""},
                                         RoundTripCase{ZipTool::SevenZip, "Backup pass #1"},
                                         RoundTripCase{ZipTool::Bsdtar, ""},
                                         RoundTripCase{ZipTool::Bsdtar, "Backup pass #1"}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.tool == ZipTool::SevenZip ? "SevenZip" : "Bsdtar") +
                                    (info.param.password.empty() ? "Plain" : "Password");
                         });

// Sizes around the block boundaries: the blocks must join into one deflate stream with the right CRC-32,
// whatever the number of workers and blocks.
TEST(ZipBlocks, SizesAroundBlockBoundariesKeepDataAndCrc) {
    DeflateSettings settings;
    settings.blockSize = 65536;
    settings.threads = 3;
    for (const std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                                   std::size_t{3 * 65536}, std::size_t{10 * 65536 + 77}}) {
        for (const std::string password : {"", "pw"}) {
            SCOPED_TRACE("size " + std::to_string(size) + (password.empty() ? " plain" : " with password"));
            TempDir dir;
            const std::string data = mixedData(size, static_cast<unsigned>(size));
            ASSERT_TRUE(writeFile(dir.file("data"), data));
            const std::string archive = dir.file("data.zip");
            const Status added = AddToZip(archive, {{dir.file("data"), "data"}}, password, settings);
            ASSERT_TRUE(added.ok()) << added.error();
            const ToolResult tested = testArchive(archive, password);
            EXPECT_EQ(tested.exitCode, 0) << tested.output;
            const ToolResult extracted = extractAll(ZipTool::Bsdtar, archive, dir.path(), password);
            ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
            EXPECT_TRUE(readFile(dir.file("data")) == data);
        }
    }
}

// Adding to an existing archive replaces the entry of the same name and keeps the others.
TEST(ZipReplace, SameNameEntryIsReplacedOthersKept) {
    TempDir dir;
    const std::string archive = dir.file("Sales_7.002.zip");
    ASSERT_TRUE(writeFile(dir.file("Sales_7.002"), mixedData(300000, 2)));
    ASSERT_TRUE(writeFile(dir.file("run.log"), "old run log\n"));
    ASSERT_TRUE(
        AddToZip(archive, {{dir.file("Sales_7.002"), "Sales_7.002"}, {dir.file("run.log"), "run.log"}}, "pw").ok());

    const std::string newer = mixedData(200000, 3);
    ASSERT_TRUE(writeFile(dir.file("Sales_7.002"), newer));
    const Status added = AddToZip(archive, {{dir.file("Sales_7.002"), "Sales_7.002"}}, "pw");
    ASSERT_TRUE(added.ok()) << added.error();

    const std::vector<ZipEntryInfo> entries = listEntries(archive);
    ASSERT_EQ(entries.size(), 2u);
    const std::string out = dir.file("out");
    fs::create_directory(out);
    const ToolResult extracted = extractAll(ZipTool::SevenZip, archive, out, "pw");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(readFile(out + "/Sales_7.002") == newer);
    EXPECT_EQ(readFile(out + "/run.log"), "old run log\n");
}

// A failed add reports the failure and leaves whatever was at the archive path as it was.
TEST(ZipFailure, FailedAddLeavesArchivePathAsItWas) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("backup"), "backup data"));
    const std::vector<ZipInput> backup{{dir.file("backup"), "backup"}};

    // The archive name is taken by a folder (holds for root too).
    fs::create_directory(dir.file("folder.zip"));
    EXPECT_FALSE(AddToZip(dir.file("folder.zip"), backup, "pw").ok());
    EXPECT_TRUE(fs::is_directory(dir.file("folder.zip")));

    // The archive name is taken by a file that is no zip archive, and the new archive that would replace it
    // cannot be written (a file to add is missing): the file stays as it was.
    ASSERT_TRUE(writeFile(dir.file("other.zip"), "not a zip archive"));
    EXPECT_FALSE(AddToZip(dir.file("other.zip"), {backup[0], {dir.file("missing"), "missing"}}, "").ok());
    EXPECT_EQ(readFile(dir.file("other.zip")), "not a zip archive");

    // A file to add is missing: the existing archive keeps its bytes.
    ASSERT_TRUE(AddToZip(dir.file("good.zip"), backup, "pw").ok());
    const std::string before = readFile(dir.file("good.zip"));
    const Status failed = AddToZip(dir.file("good.zip"), {backup[0], {dir.file("missing"), "missing"}}, "pw");
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("missing"), std::string::npos) << failed.error();
    EXPECT_TRUE(readFile(dir.file("good.zip")) == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4)
        << "no temporary file may stay behind";
}

// A file that shrinks between being measured and being read fails the write instead of giving a short entry.
TEST(ZipFailure, FileShorterThanMeasuredFailsTheClose) {
    TempDir dir;
    const std::string data = mixedData(600000, 5);
    ASSERT_TRUE(writeFile(dir.file("backup"), data));
    DeflateSettings settings;
    settings.blockSize = 65536;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = NewDeflateSource(dir.file("backup"), settings, &error);
    ASSERT_NE(source, nullptr);
    int openError = 0;
    zip_t* za = zip_open(dir.file("backup.zip").c_str(), ZIP_CREATE, &openError);
    ASSERT_NE(za, nullptr);
    ASSERT_GE(zip_file_add(za, "backup", source, 0), 0);
    ASSERT_EQ(truncate(dir.file("backup").c_str(), 300000), 0);
    EXPECT_LT(zip_close(za), 0);
    zip_discard(za);
    zip_error_fini(&error);
    EXPECT_FALSE(fileExists(dir.file("backup.zip")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file may stay behind";
}

// The check that decides whether the unzipped backup may be deleted: only an archive on disk holding an entry
// of the backup's name and size passes; anything else fails with a reason.
TEST(ZipCheck, OnlyAnEntryOfTheBackupsNameAndSizePasses) {
    TempDir dir;
    const std::string data = mixedData(200000, 9);
    ASSERT_TRUE(writeFile(dir.file("Sales_7.002"), data));
    ASSERT_TRUE(writeFile(dir.file("run.log"), "run log\n"));
    const std::string archive = dir.file("Sales_7.002.zip");
    ASSERT_TRUE(
        AddToZip(archive, {{dir.file("Sales_7.002"), "Sales_7.002"}, {dir.file("run.log"), "run.log"}}, "pw").ok());
    ASSERT_TRUE(writeFile(dir.file("damaged.zip"), readFile(archive).substr(0, 1000)));
    ASSERT_TRUE(writeFile(dir.file("other.zip"), "not a zip archive"));

    struct Case {
        std::string archive;
        std::string name;
        unsigned long long size;
        bool passes;
    };
    const Case cases[] = {
        {archive, "Sales_7.002", data.size(), true},
        {archive, "Sales_7.002", data.size() - 1, false},
        {archive, "Sales_7.002", data.size() + 1, false},
        {archive, "Sales_7.001", data.size(), false},
        {archive, "run.log", data.size(), false},
        {dir.file("damaged.zip"), "Sales_7.002", data.size(), false},
        {dir.file("other.zip"), "Sales_7.002", data.size(), false},
        {dir.file("missing.zip"), "Sales_7.002", data.size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.name + " " + std::to_string(c.size));
        const Status checked = CheckEntry(c.archive, c.name, c.size);
        EXPECT_EQ(checked.ok(), c.passes);
        if (!c.passes) {
            EXPECT_FALSE(checked.error().empty());
        }
    }
}

// Over 4 GiB the entry needs ZIP64 fields; a sparse file keeps the test quick.
TEST(ZipLarge, FileOver4GiBUsesZip64) {
    TempDir dir;
    const std::string big = dir.file("big.fbk");
    const off_t size = (off_t{4} << 30) + 123457;
    {
        const UniqueFd fd(::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd.get(), "tail", 4, size - 4), 4);
    }
    const std::string archive = dir.file("big.fbk.zip");
    DeflateSettings fast; // the level does not matter for the headers; level 1 keeps the test short
    fast.level = 1;
    fast.blockSize = 8 << 20;
    const Status added = AddToZip(archive, {{big, "big.fbk"}}, "", fast);
    ASSERT_TRUE(added.ok()) << added.error();
    const std::vector<ZipEntryInfo> entries = listEntries(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, static_cast<unsigned long long>(size));
    const ToolResult tested = testArchive(archive, "");
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

} // namespace
