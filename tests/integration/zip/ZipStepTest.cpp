#include "engine/run/ZipStep.h"
#include "Firebird.h"
#include "TempDir.h"
#include "TraceLog.h"
#include "ZipTools.h"
#include "core/ProgramFolder.h"
#include "engine/zip/ZipArchive.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const std::string NotFound = "Zip step: Backup file to be zipped not found.";
const std::string NotWritten = "Zip step: Error zipping backup file. Possible file corrupted or security problem.";

// A run context for one test: its own folder (the trace log goes there too) and the backup of slot 002.
class ZipStepTest : public testing::Test {
protected:
    void SetUp() override {
        m_previousFolder = programFolder();
        setProgramFolder(m_dir.path());
        m_backup = m_dir.file("Sales_7.002");
        m_log = m_dir.file("Sales.log");
        m_backupData = mixedData(3 * 1024 * 1024 + 7, 11);
        ASSERT_TRUE(writeFile(m_backup, m_backupData));
        ASSERT_TRUE(writeFile(m_log, "gbak: readied database for backup\n"));
    }
    void TearDown() override { setProgramFolder(m_previousFolder); }

    RunContext makeContext(const std::string& password, bool zipLog, bool withLogName = true) const {
        TGBAKTask task;
        task.File = true;
        task.Zipped = true;
        task.ZIPpass = password;
        task.ZipLogFile = zipLog;
        task.LogFileName = withLogName ? m_log : "";
        SchedulerOptions options;
        options.Trace = true;
        RunContext ctx(false, 7, task, options);
        ctx.FinalFileName = m_backup;
        return ctx;
    }

    // The messages of the trace log, without their time stamps.
    std::vector<std::string> traced() const { return TraceMessages(m_dir.file("Trace.log")); }

    // The single error line's message, without its time stamp.
    static std::string onlyError(const RunContext& ctx) {
        if (ctx.RunErrors.size() != 1)
            return "<" + std::to_string(ctx.RunErrors.size()) + " errors>";
        return MessageOf(ctx.RunErrors[0]);
    }

    TempDir m_dir;
    std::string m_previousFolder;
    std::string m_backup;
    std::string m_log;
    std::string m_backupData;
};

TEST_F(ZipStepTest, PasswordAndRunLogGiveTwoEncryptedEntriesAndRemoveTheBackup) {
    RunContext ctx = makeContext("Zip pass 7", true);
    ZipBackup(ctx);

    EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
    EXPECT_EQ(ctx.FinalFileName, m_backup + ".zip");
    EXPECT_FALSE(fileExists(m_backup));
    const std::vector<ZipEntryInfo> entries = listEntries(m_backup + ".zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Sales_7.002");
    EXPECT_EQ(entries[1].name, "Sales.log");
    for (const ZipEntryInfo& entry : entries)
        EXPECT_TRUE(entry.encrypted && entry.method.find("AES-256") != std::string::npos) << entry.name;

    for (ZipTool tool : {ZipTool::SevenZip, ZipTool::Bsdtar}) {
        SCOPED_TRACE(toolName(tool));
        const std::string out = m_dir.file(std::string("out-") + toolName(tool));
        fs::create_directory(out);
        const ToolResult extracted = extractAll(tool, m_backup + ".zip", out, "Zip pass 7");
        ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_TRUE(readFile(out + "/Sales_7.002") == m_backupData);
        EXPECT_EQ(readFile(out + "/Sales.log"), "gbak: readied database for backup\n");
    }
    EXPECT_EQ(traced(), (std::vector<std::string>{"Trying to zip backup file.",
                                                  "Trying to add partial Log file to zip backup file.", "Zip wrote.",
                                                  "Trying to delete backup file after zip compression.",
                                                  "Backup file deleted after zip compression."}));
}

// Whether the run log goes in: only with ZipLogFile and a run log name; the trace line is written either way.
TEST_F(ZipStepTest, RunLogOnlyWhenAskedForAndNamed) {
    struct Case {
        bool zipLog;
        bool withLogName;
        std::size_t entries;
    };
    for (const Case c : {Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 2}}) {
        SCOPED_TRACE(std::to_string(c.zipLog) + std::to_string(c.withLogName));
        ASSERT_TRUE(writeFile(m_backup, m_backupData));
        fs::remove(m_backup + ".zip");
        fs::remove(m_dir.file("Trace.log"));
        RunContext ctx = makeContext("", c.zipLog, c.withLogName);
        ZipBackup(ctx);
        EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
        EXPECT_EQ(listEntries(m_backup + ".zip").size(), c.entries);
        const std::vector<std::string> lines = traced();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Trying to add partial Log file to zip backup file.");
    }
}

// A run log that GBAK never wrote must not keep the backup from being zipped.
TEST_F(ZipStepTest, MissingRunLogStillZipsTheBackup) {
    fs::remove(m_log);
    RunContext ctx = makeContext("pw", true);
    ZipBackup(ctx);
    EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
    EXPECT_EQ(ctx.FinalFileName, m_backup + ".zip");
    ASSERT_EQ(listEntries(m_backup + ".zip").size(), 1u);
}

TEST_F(ZipStepTest, MissingBackupIsRecordedAndNothingIsWritten) {
    fs::remove(m_backup);
    RunContext ctx = makeContext("pw", true);
    ZipBackup(ctx);
    EXPECT_EQ(onlyError(ctx), NotFound);
    EXPECT_EQ(ctx.FinalFileName, m_backup);
    EXPECT_FALSE(fileExists(m_backup + ".zip"));
    EXPECT_EQ(traced(), std::vector<std::string>{"Can't find backup file to zip."});
}

// The archive cannot be written (its name is taken by a folder, which holds for root too): the backup
// stays unzipped under its name and the failure is recorded.
TEST_F(ZipStepTest, FailedZipKeepsTheBackup) {
    fs::create_directory(m_backup + ".zip");
    RunContext ctx = makeContext("pw", true);
    ZipBackup(ctx);
    EXPECT_EQ(onlyError(ctx), NotWritten);
    EXPECT_EQ(ctx.FinalFileName, m_backup);
    EXPECT_TRUE(readFile(m_backup) == m_backupData);
    const std::vector<std::string> lines = traced();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Zip not wrote.");
    EXPECT_EQ(lines[3].rfind("Zip error: ", 0), 0u) << lines[3];
}

// The slot's archive from an earlier run: the backup entry is replaced, the older run log entry stays
// when this run adds none, and success is this run's write, not the archive that was already there.
TEST_F(ZipStepTest, SlotArchiveGetsTheNewBackupAndKeepsTheOldLog) {
    ASSERT_TRUE(writeFile(m_dir.file("old"), "previous backup"));
    ASSERT_TRUE(AddToZip(m_backup + ".zip", {{m_dir.file("old"), "Sales_7.002"}, {m_log, "Sales.log"}}, "pw").ok());

    RunContext ctx = makeContext("pw", false);
    ZipBackup(ctx);
    EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
    EXPECT_FALSE(fileExists(m_backup));
    const std::string out = m_dir.file("out");
    fs::create_directory(out);
    const ToolResult extracted = extractAll(ZipTool::SevenZip, m_backup + ".zip", out, "pw");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(readFile(out + "/Sales_7.002") == m_backupData);
    EXPECT_EQ(readFile(out + "/Sales.log"), "gbak: readied database for backup\n");
    EXPECT_EQ(listEntries(m_backup + ".zip").size(), 2u);
}

// A slot archive the zip library cannot read (a stray text, one cut short, an empty file) is ours and holds
// nothing to keep: a new archive of this run takes its place, complete, owner-only, and the backup is removed
// only then. What the step reports as success is this new archive, not the file that was there.
TEST_F(ZipStepTest, UnreadableSlotArchiveIsReplacedByANewOne) {
    ASSERT_TRUE(writeFile(m_dir.file("old"), mixedData(200000, 4)));
    ASSERT_TRUE(AddToZip(m_dir.file("old.zip"), {{m_dir.file("old"), "Sales_7.002"}, {m_log, "Sales.log"}}, "pw").ok());
    const std::string older = readFile(m_dir.file("old.zip"));
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"text", "damaged archive"}, Case{"cut short", older.substr(0, older.size() / 2)}, Case{"empty", ""}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(m_backup, m_backupData));
        ASSERT_TRUE(writeFile(m_backup + ".zip", c.bytes));
        ::chmod((m_backup + ".zip").c_str(), 0644);
        fs::remove(m_dir.file("Trace.log"));
        RunContext ctx = makeContext("Zip pass 7", false);
        ZipBackup(ctx);

        EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
        EXPECT_EQ(ctx.FinalFileName, m_backup + ".zip");
        EXPECT_FALSE(fileExists(m_backup));
        const ToolResult tested = testArchive(m_backup + ".zip", "Zip pass 7");
        EXPECT_EQ(tested.exitCode, 0) << tested.output;
        const std::string out = m_dir.file(std::string("out-") + c.name);
        fs::create_directory(out);
        const ToolResult extracted = extractAll(ZipTool::Bsdtar, m_backup + ".zip", out, "Zip pass 7");
        ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_TRUE(readFile(out + "/Sales_7.002") == m_backupData);
        EXPECT_EQ(listEntries(m_backup + ".zip").size(), 1u);
        struct stat st {};
        ASSERT_EQ(::stat((m_backup + ".zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const std::vector<std::string> lines = traced();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], "The zip file in the slot can't be read (Not a zip archive); a new one takes its place.");
    }
}

// A run log named like the backup (another folder, same file name) must not take the backup's place in the
// archive: it goes in under a name of its own and the backup entry stays whole.
TEST_F(ZipStepTest, RunLogNamedLikeTheBackupGetsAnEntryOfItsOwn) {
    fs::create_directory(m_dir.file("logs"));
    m_log = m_dir.file("logs/Sales_7.002");
    ASSERT_TRUE(writeFile(m_log, "gbak: writing data for table SALES\n"));
    RunContext ctx = makeContext("pw", true);
    ZipBackup(ctx);

    EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
    EXPECT_FALSE(fileExists(m_backup));
    const std::string out = m_dir.file("out");
    fs::create_directory(out);
    const ToolResult extracted = extractAll(ZipTool::Bsdtar, m_backup + ".zip", out, "pw");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(readFile(out + "/Sales_7.002") == m_backupData);
    EXPECT_EQ(readFile(out + "/Sales_7.002.log"), "gbak: writing data for table SALES\n");
}

// The archive is flushed while the unzipped backup still exists; a flush that fails keeps the backup and is
// recorded.
struct FlushSeen {
    static inline std::string archive;
    static inline std::string backup;
    static inline bool backupExisted = false;
    static inline int result = 0;
    static int flush(const std::string& path) {
        archive = path;
        backupExisted = fileExists(backup);
        return result;
    }
};

TEST_F(ZipStepTest, ArchiveIsFlushedBeforeTheBackupIsDeleted) {
    for (const int result : {0, EIO}) {
        SCOPED_TRACE(result);
        ASSERT_TRUE(writeFile(m_backup, m_backupData));
        fs::remove(m_backup + ".zip");
        FlushSeen::archive.clear();
        FlushSeen::backup = m_backup;
        FlushSeen::result = result;
        const ArchiveFlush previous = SetArchiveFlush(FlushSeen::flush);
        RunContext ctx = makeContext("pw", true);
        ZipBackup(ctx);
        SetArchiveFlush(previous);

        EXPECT_EQ(FlushSeen::archive, m_backup + ".zip");
        EXPECT_TRUE(FlushSeen::backupExisted);
        if (result == 0) {
            EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
            EXPECT_FALSE(fileExists(m_backup));
        } else {
            EXPECT_EQ(onlyError(ctx), "Zip step: Error flushing zip file to disk. Error: " + SystemErrorText(EIO) +
                                          ". The backup file was kept.");
            EXPECT_EQ(ctx.FinalFileName, m_backup);
            EXPECT_TRUE(readFile(m_backup) == m_backupData);
        }
    }
}

// An archive holds the whole database: owner-only whatever the umask, for a new archive and for the slot's
// older one; read for the group too in a folder shared by its set-group-ID bit.
TEST_F(ZipStepTest, ArchiveIsOwnerOnlyWhateverTheUmask) {
    struct Case {
        bool older;
        bool groupShared;
        mode_t expected;
    };
    const mode_t previousMask = ::umask(022);
    for (const Case c : {Case{false, false, 0600}, Case{true, false, 0600}, Case{false, true, 0640}}) {
        SCOPED_TRACE(std::to_string(c.older) + std::to_string(c.groupShared));
        ASSERT_TRUE(writeFile(m_backup, m_backupData));
        fs::remove(m_backup + ".zip");
        if (c.older) {
            ASSERT_TRUE(AddToZip(m_backup + ".zip", {{m_log, "Sales.log"}}, "").ok());
            ::chmod((m_backup + ".zip").c_str(), 0644);
        }
        ::chmod(m_dir.path().c_str(), c.groupShared ? 02755 : 0755);
        RunContext ctx = makeContext("pw", true);
        ZipBackup(ctx);
        EXPECT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);
        struct stat st {};
        ASSERT_EQ(::stat((m_backup + ".zip").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    ::chmod(m_dir.path().c_str(), 0755);
    ::umask(previousMask);
}

// Each entry records mode 0600 for the tools that extract it: zipinfo shows it for the backup and the run log,
// with and without a password, and unzip gives the extracted backup that mode under umask 022.
TEST_F(ZipStepTest, EntriesRecordOwnerOnlyMode) {
    const mode_t previousMask = ::umask(022);
    for (const std::string password : {"", "Zip pass 7"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "with password");
        ASSERT_TRUE(writeFile(m_backup, m_backupData));
        fs::remove(m_backup + ".zip");
        RunContext ctx = makeContext(password, true);
        ZipBackup(ctx);
        ASSERT_TRUE(ctx.RunErrors.empty()) << onlyError(ctx);

        std::string listing;
        ASSERT_EQ(firebird::runProgram({"zipinfo", m_backup + ".zip"}, {}, &listing), 0) << listing;
        std::istringstream lines(listing);
        int entries = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!line.ends_with(" Sales_7.002") && !line.ends_with(" Sales.log"))
                continue;
            ++entries;
            EXPECT_EQ(line.substr(0, 10), "-rw-------") << line;
        }
        EXPECT_EQ(entries, 2) << listing;
        if (password.empty()) {
            const std::string out = m_dir.file("out");
            fs::remove_all(out);
            std::string output;
            ASSERT_EQ(firebird::runProgram({"unzip", "-q", m_backup + ".zip", "-d", out}, {}, &output), 0) << output;
            struct stat st {};
            ASSERT_EQ(::stat((out + "/Sales_7.002").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
    ::umask(previousMask);
}

} // namespace
