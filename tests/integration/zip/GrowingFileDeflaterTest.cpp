#include "engine/zip/GrowingFileDeflater.h"
#include "RandomBytes.h"
#include "TempDir.h"
#include "TestMount.h"
#include "ThreadStates.h"
#include "WaitUntil.h"
#include "ZipTools.h"
#include "engine/zip/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t Block = 65536;

DeflateSettings smallBlocks() {
    DeflateSettings settings;
    settings.blockSize = Block;
    settings.threads = 2;
    return settings;
}

// Appends data to the file in pieces, as a writer that takes its time.
class SlowWriter {
public:
    explicit SlowWriter(const std::string& path) : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {}
    ~SlowWriter() { ::close(m_fd); }
    void write(const std::string& data, std::size_t piece) {
        for (std::size_t at = 0; at < data.size(); at += piece) {
            const std::size_t n = std::min(piece, data.size() - at);
            ASSERT_EQ(::write(m_fd, data.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(2ms);
        }
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// How long and how often the tests look for what the deflater's threads have done.
constexpr std::chrono::seconds Bound(5);
constexpr std::chrono::milliseconds Step(10);

// Whatever the file's final size (nothing, exactly on a block boundary, one byte past it), what was compressed
// while it was written makes the same entry as compressing the finished file: byte for byte the same archive
// without a password, the same CRC and sizes with one, and the data back from 7-Zip and bsdtar. Blocks are
// compressed while the writer is still busy, not only at the end.
TEST(GrowingFileDeflater, CompressesWhileWrittenAndBuildsTheSameEntryAsAfterwards) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, 6 * Block, 6 * Block + 1, 9 * Block + 4321}) {
        for (const std::string password : {"", "Backup pass #1"}) {
            SCOPED_TRACE("size " + std::to_string(size) + (password.empty() ? " plain" : " with password"));
            TempDir dir;
            const std::string data = mixedData(size, static_cast<unsigned>(size) + 3);
            const std::string path = dir.file("Sales_7.002");
            GrowingFileDeflater live(path, dir.path(), smallBlocks(), 5ms);
            {
                SlowWriter writer(path);
                const std::size_t early = size > 5 * Block ? 5 * Block : 0;
                writer.write(data.substr(0, early), 20000);
                if (early > 0) {
                    EXPECT_TRUE(WaitUntil([&] { return live.compressed() >= 4 * Block; }, Bound, Step))
                        << "compressed while written: " << live.compressed();
                }
                writer.write(data.substr(early), 20000);
            }
            const auto deflated = live.finish();
            ASSERT_TRUE(deflated.ok()) << deflated.error();

            const std::string during = dir.file("during.zip");
            const std::string after = dir.file("after.zip");
            ASSERT_TRUE(AddToZip(during, {{path, "Sales_7.002", *deflated}}, password, smallBlocks()).ok());
            ASSERT_TRUE(AddToZip(after, {{path, "Sales_7.002"}}, password, smallBlocks()).ok());
            EXPECT_EQ(entryStat(during, "Sales_7.002"), entryStat(after, "Sales_7.002"));
            EXPECT_EQ(entryStat(during, "Sales_7.002").size, size);
            if (password.empty()) {
                EXPECT_TRUE(readFile(during) == readFile(after)) << "archives differ";
            }
            for (const ZipTool tool : {ZipTool::SevenZip, ZipTool::Bsdtar}) {
                const std::string out = dir.file(std::string("out-") + toolName(tool));
                fs::create_directory(out);
                const ToolResult extracted = extractAll(tool, during, out, password);
                ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
                EXPECT_TRUE(readFile(out + "/Sales_7.002") == data) << toolName(tool) << ": entry differs";
            }
            // The compressed stream lived in an unnamed file: nothing is left beside the backup.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names,
                      (std::vector<std::string>{"Sales_7.002", "after.zip", "during.zip", "out-7z", "out-bsdtar"}));
        }
    }
}

std::vector<std::string> prioritiesOf(const std::vector<ThreadState>& threads) {
    std::vector<std::string> texts;
    for (const ThreadState& thread : threads)
        texts.push_back(PriorityText(thread));
    return texts;
}

// Every thread that compresses runs with the priority it is given, except while the file is written: then the
// workers are fewer and one step below it, so that the writer comes first. Once the writer is done, the workers
// with the priority itself take over and those that worked beside the writer end. The thread that writes the
// spool has the priority throughout. Read from /proc/self/task.
TEST(GrowingFileDeflater, ThreadsRunWithTheirPriorityAndAStepBelowWhileTheWriterWrites) {
    struct Case {
        ThreadPriority given;
        std::string beside;
    };
    for (const Case& c :
         {Case{{5, true, false}, "nice 15, idle I/O"}, Case{{12, false, false}, "nice 19, idle scheduling"}}) {
        const std::string given = PriorityText(c.given.niceValue, c.given.idleIoClass, c.given.idleScheduling);
        SCOPED_TRACE(given);
        TempDir dir;
        const std::string path = dir.file("Sales_7.002");
        DeflateSettings settings = smallBlocks();
        settings.threadsBesideWriter = 1;
        settings.priority = c.given;
        const std::string data = mixedData(12 * Block, 11);
        GrowingFileDeflater live(path, dir.path(), settings, 5ms);
        {
            SlowWriter writer(path);
            writer.write(data.substr(0, 4 * Block), 20000);
            ASSERT_TRUE(WaitUntil([&] { return live.compressed() >= Block; }, Bound, Step));
            const std::vector<ThreadState> threads = ThreadsNow();
            EXPECT_EQ(prioritiesOf(ThreadsNamed(threads, "deflate")), std::vector<std::string>{c.beside});
            EXPECT_EQ(prioritiesOf(ThreadsNamed(threads, "deflate-spool")), std::vector<std::string>{given});
            writer.write(data.substr(4 * Block), 20000);
        }
        const auto deflated = live.finish();
        ASSERT_TRUE(deflated.ok()) << deflated.error();
        const std::vector<std::string> after = {given, given};
        EXPECT_TRUE(
            WaitUntil([&] { return prioritiesOf(ThreadsNamed(ThreadsNow(), "deflate")) == after; }, Bound, Step))
            << ::testing::PrintToString(prioritiesOf(ThreadsNamed(ThreadsNow(), "deflate")));
        EXPECT_TRUE(ThreadsNamed(ThreadsNow(), "deflate-spool").empty());
    }
}

// What was compressed early is only used while it is still the file: a writer that goes back and changes bytes
// already compressed, a file that shrinks, is replaced by another one or never appears gives no stream, and the
// caller compresses the finished file instead.
TEST(GrowingFileDeflater, RefusesAFileThatChangedBehindItsBack) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, SlowWriter& writer)> change;
        const char* why;
    };
    const Case cases[] = {
        {"rewritten", [](const std::string&, SlowWriter& w) { ASSERT_EQ(::pwrite(w.fd(), "X", 1, 10), 1); },
         "was changed where it had already been compressed"},
        {"shrunk", [](const std::string&, SlowWriter& w) { ASSERT_EQ(::ftruncate(w.fd(), Block), 0); }, "got shorter"},
        {"replaced",
         [](const std::string& path, SlowWriter&) {
             ASSERT_TRUE(writeFile(path + ".new", "another file"));
             fs::rename(path + ".new", path);
         },
         "was replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("backup");
        const std::string data = mixedData(8 * Block, 5);
        GrowingFileDeflater live(path, dir.path(), smallBlocks(), 5ms);
        {
            SlowWriter writer(path);
            writer.write(data, 50000);
            ASSERT_TRUE(WaitUntil([&] { return live.compressed() >= 4 * Block; }, Bound, Step));
            c.change(path, writer);
        }
        const auto deflated = live.finish();
        ASSERT_FALSE(deflated.ok());
        EXPECT_NE(deflated.error().find(c.why), std::string::npos) << deflated.error();
    }
    TempDir dir;
    GrowingFileDeflater never(dir.file("backup"), dir.path(), smallBlocks(), 5ms);
    const auto deflated = never.finish();
    ASSERT_FALSE(deflated.ok());
    EXPECT_NE(deflated.error().find("was not found"), std::string::npos) << deflated.error();
}

// Bytes in use on the file system of folder.
std::uint64_t usedBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
}

// The file and the spool share a file system with room for the file and little more: the spool takes none of
// the file's space (every write of the writer succeeds), and finish() says the work stopped for want of space.
TEST(GrowingFileDeflater, NeverTakesTheSpaceTheFileNeeds) {
    TempDir dir;
    const std::string folder = dir.file("backup");
    fs::create_directory(folder);
    TestMount mount;
    const Status mounted = mount.mountTmpfs(folder, 6 << 20);
    if (!mounted)
        GTEST_SKIP() << mounted.error();
    const std::string data = RandomBytes(5 << 20, 9); // does not compress: the spool would need as much again
    const std::string path = folder + "/backup";
    GrowingFileDeflater live(path, folder, smallBlocks(), 5ms);
    {
        SlowWriter writer(path);
        writer.write(data, 65536);
    }
    const auto deflated = live.finish();
    ASSERT_FALSE(deflated.ok());
    EXPECT_NE(deflated.error().find("kept free for the file itself"), std::string::npos) << deflated.error();
    EXPECT_TRUE(readFile(path) == data);
}

// The spool's own file system fills up (no reserve asked for): the work ends and the spool's space comes back at
// once, while the writer still goes on, not only when the object goes. The spool did hold compressed blocks first.
TEST(GrowingFileDeflater, AFullSpoolGivesItsSpaceBackAtOnce) {
    TempDir dir;
    const std::string spool = dir.file("spool");
    fs::create_directory(spool);
    TestMount mount;
    const Status mounted = mount.mountTmpfs(spool, 8 << 20);
    if (!mounted)
        GTEST_SKIP() << mounted.error();
    const std::uint64_t empty = usedBytes(spool);
    const std::string path = dir.file("backup");
    GrowingFileDeflater live(path, spool, smallBlocks(), 5ms, 0);
    SlowWriter writer(path);
    writer.write(RandomBytes(12 << 20, 4), 16384);
    EXPECT_GE(live.compressed(), 4 * Block) << "the spool was never written";
    EXPECT_TRUE(WaitUntil([&] { return usedBytes(spool) == empty; }, Bound, Step))
        << usedBytes(spool) - empty << " bytes of the spool still held";
    const auto deflated = live.finish();
    ASSERT_FALSE(deflated.ok());
    const std::string& why = deflated.error();
    EXPECT_TRUE(why.find("kept free for the file itself") != std::string::npos ||
                why.find("No space left on device") != std::string::npos)
        << why;
}

} // namespace
