#include "RunFixture.h"
#include "TestMount.h"
#include "ThreadStates.h"
#include "ZipTools.h"
#include "engine/zip/ZipArchive.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool anyEndsWith(const std::vector<std::string>& lines, const std::string& end) {
    for (const auto& line : lines) {
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

// A real gbak whose backup of about 11 MB (several compression blocks of varied text) reaches the temporary
// file at a pace (tests/integration/run/paced-gbak), so the run compresses it while it is written.
class ZipWhileWritingTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        bigDatabase = dir.file("big.fdb");
        const std::string sql = "create database '" + bigDatabase +
                                "' user 'SYSDBA' password 'masterkey' page_size 16384;\n"
                                "create table BIG (ID integer not null, TXT varchar(8000));\ncommit;\n"
                                "set term ^;\n"
                                "execute block as declare i integer = 0; declare t varchar(8000); declare j integer;\n"
                                "begin while (i < 3000) do begin t = ''; j = 0;\n"
                                "  while (j < 100) do begin t = t || uuid_to_char(gen_uuid()); j = j + 1; end\n"
                                "  insert into BIG values (:i, :t); i = i + 1; end end^\n"
                                "set term ;^\ncommit;\n";
        ASSERT_TRUE(writeFile(dir.file("big.sql"), sql));
        std::string output;
        ASSERT_EQ(firebird::runProgram({"isql-fb", "-q", "-i", dir.file("big.sql")}, {}, &output), 0) << output;
        bin = dir.file("bin");
        fs::create_directory(bin);
        fs::copy_file(RUN_TEST_DATA "/paced-gbak", bin + "/gbak");
        opts.GBAKFldr = bin;
    }

    TGBAKTask zippedTask(const std::string& password) const {
        TGBAKTask task = fileTask();
        task.Database = bigDatabase;
        task.Zipped = true;
        task.ZIPpass = password;
        task.ZipLogFile = true;
        return task;
    }

    std::string bigSlot() const { return backups + "/big_7.001"; }

    std::string bigDatabase;
    std::string bin;
};

// The archive built while GBAK wrote holds exactly what GBAK wrote: 7-Zip extracts the file GBAK wrote (with the
// password when there is one), and its entry has the CRC and sizes of the entry the zip step makes of the
// finished file afterwards.
TEST_F(ZipWhileWritingTest, ArchiveHoldsExactlyWhatGbakWrote) {
    for (const std::string password : {"", "Zip pass 7"}) {
        SCOPED_TRACE(password.empty() ? "without password" : "with password");
        fs::remove(bigSlot() + ".zip");
        RunOutcome outcome = run(zippedTask(password));

        ASSERT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
        EXPECT_FALSE(contains(trace(), "Can't use what was compressed")) << "the backup was compressed afterwards";
        EXPECT_FALSE(contains(trace(), "compressing it again"));
        EXPECT_GT(std::stoll(readFile(bin + "/spooled")), 0) << "nothing was compressed while GBAK wrote";
        EXPECT_FALSE(fileExists(bigSlot()));
        const std::string written = readFile(bin + "/written.fbk");
        ASSERT_GT(written.size(), 8u << 20);
        const std::string out = dir.file("out");
        fs::remove_all(out);
        fs::create_directory(out);
        const ToolResult extracted = extractAll(ZipTool::SevenZip, bigSlot() + ".zip", out, password);
        ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_TRUE(readFile(out + "/big_7.001") == written) << "the entry is not the file GBAK wrote";
        EXPECT_TRUE(fileExists(out + "/run.log"));

        const std::string afterwards = dir.file("afterwards");
        fs::remove_all(afterwards);
        fs::create_directory(afterwards);
        fs::copy_file(bin + "/written.fbk", afterwards + "/big_7.001");
        ASSERT_TRUE(AddToZip(afterwards + "/big_7.001.zip", {{afterwards + "/big_7.001", "big_7.001"}}, password).ok());
        EXPECT_EQ(entryStat(bigSlot() + ".zip", "big_7.001"), entryStat(afterwards + "/big_7.001.zip", "big_7.001"));
    }
}

// The run's threads that compress the backup while GBAK writes it and spool it take the task's priority, as
// GBAK does, and the workers a step below it while GBAK runs: at Low, nice 19 in the idle I/O class, the workers
// in the idle scheduling class; at Normal, nice 0 and the workers nice 10. Read from /proc/self/task while the
// run goes on.
TEST_F(ZipWhileWritingTest, CompressionTakesTheTasksPriority) {
    struct Case {
        int priority;
        std::string task;
        std::string besideGbak;
    };
    for (const Case& c :
         {Case{0, "nice 19, idle I/O", "nice 19, idle I/O, idle scheduling"}, Case{1, "nice 0", "nice 10"}}) {
        SCOPED_TRACE("Priority " + std::to_string(c.priority));
        TGBAKTask task = zippedTask("pw");
        task.Priority = c.priority;
        ThreadSampler sampler;
        RunOutcome outcome = run(task);
        const std::vector<ThreadState> seen = sampler.stop();

        ASSERT_TRUE(outcome.errors.empty()) << joined(outcome.errors);
        EXPECT_FALSE(contains(trace(), "Can't use what was compressed")) << "the backup was compressed afterwards";
        std::vector<std::string> workers;
        for (const ThreadState& thread : ThreadsNamed(seen, "deflate"))
            workers.push_back(PriorityText(thread));
        EXPECT_TRUE(std::find(workers.begin(), workers.end(), c.besideGbak) != workers.end())
            << ::testing::PrintToString(workers);
        for (const std::string& worker : workers)
            EXPECT_TRUE(worker == c.besideGbak || worker == c.task) << worker;
        const std::vector<ThreadState> spool = ThreadsNamed(seen, "deflate-spool");
        EXPECT_FALSE(spool.empty());
        for (const ThreadState& thread : spool)
            EXPECT_EQ(PriorityText(thread), c.task);
        for (const ThreadState& thread : ThreadsNamed(seen, "deflate-check"))
            EXPECT_EQ(PriorityText(thread), c.task);
    }
}

// A GBAK that fails or is killed after writing two thirds of the backup (much of it compressed already) leaves
// the slot's previous archive as it was and nothing else in the backup folder.
TEST_F(ZipWhileWritingTest, FailedGbakLeavesNoArchiveAndThePreviousOneIntact) {
    struct Case {
        const char* fail;
        int exitCode;
    };
    for (const Case& c : {Case{"exit", 1}, Case{"kill", 128 + 9}}) {
        SCOPED_TRACE(c.fail);
        ASSERT_TRUE(writeFile(dir.file("previous"), "previous backup"));
        fs::remove(bigSlot() + ".zip");
        ASSERT_TRUE(AddToZip(bigSlot() + ".zip", {{dir.file("previous"), "big_7.001"}}, "pw").ok());
        const std::string previous = readFile(bigSlot() + ".zip");
        ASSERT_TRUE(writeFile(bin + "/fail", c.fail));

        RunOutcome outcome = run(zippedTask("pw"));

        EXPECT_TRUE(anyEndsWith(outcome.errors, "GBAK execution step: GBAK.EXE failed with exit code " +
                                                    std::to_string(c.exitCode) +
                                                    ". The incomplete backup was removed and the previous backup "
                                                    "was kept."))
            << joined(outcome.errors);
        EXPECT_GT(readFile(bin + "/written.fbk").size(), 4u << 20);
        EXPECT_TRUE(readFile(bigSlot() + ".zip") == previous) << "the previous archive changed";
        EXPECT_EQ(filesIn(backups), std::vector<std::string>{"big_7.001.zip"});
    }
}

// The backup folder has room for the backup and an eighth more, not for the backup and what compressing it while
// GBAK writes would spool: the spool gives way, GBAK's backup is made and kept whole, and only the zip step, which
// has no room for the archive either, fails.
TEST_F(ZipWhileWritingTest, CompressingWhileGbakWritesNeverCostsTheBackup) {
    Status measured = firebird::backupDatabase(bigDatabase, dir.file("measure.fbk"));
    ASSERT_TRUE(measured) << measured.error();
    const auto size = fs::file_size(dir.file("measure.fbk"));
    fs::remove(dir.file("measure.fbk"));
    TestMount mount;
    const Status mounted = mount.mountTmpfs(backups, size + size / 8);
    if (!mounted)
        GTEST_SKIP() << mounted.error();

    RunOutcome outcome = run(zippedTask(""));

    ASSERT_EQ(outcome.errors.size(), 1u) << joined(outcome.errors);
    EXPECT_TRUE(anyEndsWith(outcome.errors,
                            "Zip step: Error zipping backup file. Possible file corrupted or security problem."))
        << joined(outcome.errors);
    EXPECT_TRUE(contains(trace(), "Can't use what was compressed while GBAK.EXE wrote the backup file: Stopped "
                                  "compressing while the file was written"));
    EXPECT_EQ(filesIn(backups), std::vector<std::string>{"big_7.001"});
    EXPECT_TRUE(readFile(bigSlot()) == readFile(bin + "/written.fbk")) << "the backup is not what GBAK wrote";
}

} // namespace
