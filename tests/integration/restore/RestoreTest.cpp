#include "ChildProgram.h"
#include "Firebird.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "core/RunStatusFile.h"
#include "core/Scrambler.h"
#include "engine/gbak/BackupNaming.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int Rows = 250;

// A copy of quorsvc beside sales.fdb and three tasks backing it up into backup/ and mirror/: plain (1), zipped
// (2), zipped with a password (3). Each test makes the backups it needs with quorsvc /run.
class RestoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        program = dir.file("quorsvc");
        fs::copy_file(QUORSVC_PATH, program);
        database = dir.file("sales.fdb");
        ASSERT_TRUE(firebird::createDatabase(database, Rows).ok());
        fs::create_directory(dir.file("backup"));
        fs::create_directory(dir.file("mirror"));
        writeFile(dir.file("QUORMAN.CFG"), "[Options]\nGBAKFldr=/usr/bin\nTrace=1\n" + task(1, "") +
                                               task(2, "Zipped=1\n") +
                                               task(3, "Zipped=1\nZIPpass64=" + Scramble("s3cret pass", true) + "\n"));
    }

    std::string task(int number, const std::string& extra) const {
        return "[Task" + std::to_string(number) + "]\nDatabase=" + database +
               "\nUserName64=" + Scramble(firebird::User, true) + "\nPassword64=" + Scramble(firebird::Password, true) +
               "\nFile=1\nLocalFldr=" + dir.file("backup") + "\nMirrorFldr=" + dir.file("mirror") +
               "\nPlain=1\nPreserved=3\nEnabled=1\n" + extra;
    }

    // quorsvc with the arguments: its exit code; standard output and error go to output.
    int quorsvc(const std::vector<std::string>& args, std::string* output = nullptr) const {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return firebird::runProgram(argv, {}, output);
    }

    void backUp(int number) const {
        std::string output;
        ASSERT_EQ(quorsvc({"/run", std::to_string(number)}, &output), 0) << output;
    }

    TempDir dir;
    std::string program;
    std::string database;
};

} // namespace

// The database is gone; each kind of backup brings it back with all its rows: the plain one (the newest by
// default, and by its slot name), the zipped one, the one zipped with a password, and a mirror copy of each.
TEST_F(RestoreFixture, EveryKindOfBackupBringsTheDestroyedDatabaseBack) {
    for (int number : {1, 2, 3})
        backUp(number);
    fs::remove(database);

    struct Case {
        int task;
        std::vector<std::string> backup; // empty: the newest
        std::string target;
    };
    const Case cases[] = {
        {1, {}, database},
        {1, {"001"}, dir.file("by-slot.fdb")},
        {1, {dir.file("mirror/sales_1.001")}, dir.file("mirror-plain.fdb")},
        {2, {}, dir.file("zipped.fdb")},
        {2, {dir.file("mirror/sales_2.001.zip")}, dir.file("mirror-zipped.fdb")},
        {3, {}, dir.file("password.fdb")},
        {3, {dir.file("mirror/sales_3.001.zip")}, dir.file("mirror-password.fdb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::vector<std::string> args{"/restore", std::to_string(c.task)};
        args.insert(args.end(), c.backup.begin(), c.backup.end());
        args.push_back(c.target);
        std::string output;
        ASSERT_EQ(quorsvc(args, &output), 0) << output;
        EXPECT_EQ(firebird::countRows(c.target), Rows);
        EXPECT_NE(output.find("Restored into " + c.target), std::string::npos) << output;
        // Not a terminal: gbak's own lines come through.
        EXPECT_NE(output.find("gbak:finishing, closing, and going home"), std::string::npos) << output;
    }
    EXPECT_EQ(RestoreLeftovers(dir.path()), std::vector<std::string>{});

    // The restores are recorded apart from the runs: the last run of task 3 is still its backup.
    const RunStatusFile status(dir.file("QUORVEL.STATUS"));
    const auto restores = status.readRestores();
    ASSERT_EQ(restores.count(3), 1u);
    EXPECT_EQ(restores.at(3).result, "OK");
    EXPECT_EQ(restores.at(3).target, dir.file("mirror-password.fdb"));
    const auto runs = status.readAll();
    ASSERT_EQ(runs.count(3), 1u);
    EXPECT_EQ(runs.at(3).target, dir.file("backup/sales_3.001.zip"));
    std::string shown;
    quorsvc({"/status"}, &shown);
    EXPECT_NE(shown.find(" restore " + FormatIsoLocal(restores.at(3).when) + " OK " + dir.file("mirror-password.fdb")),
              std::string::npos)
        << shown;
}

// /list shows the local backups and their mirror copies, newest first, with time, size, slot and place.
TEST_F(RestoreFixture, ListShowsLocalAndMirrorBackupsNewestFirst) {
    backUp(2);
    backUp(2);
    // The first slot is made older, so the newest is the second; a mirror copy follows its local backup even when
    // its own time is older or newer.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(dir.file("backup/sales_2.001.zip"), now - 1h);
    fs::last_write_time(dir.file("mirror/sales_2.001.zip"), now - 2h);
    fs::last_write_time(dir.file("mirror/sales_2.002.zip"), now + 1h);
    writeFile(dir.file("backup/sales_2.notaslot.zip"), "x");
    writeFile(dir.file("backup/sales_1.001"), "another task's");

    std::string output;
    ASSERT_EQ(quorsvc({"/restore", "2", "/list"}, &output), 0) << output;
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << output;
    auto has = [](const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; };
    EXPECT_TRUE(has(lines[0], "002") && has(lines[0], "local") && has(lines[0], "backup/sales_2.002.zip")) << output;
    EXPECT_TRUE(has(lines[1], "002") && has(lines[1], "mirror")) << output;
    EXPECT_TRUE(has(lines[2], "001") && has(lines[2], "local")) << output;
    EXPECT_TRUE(has(lines[3], "001") && has(lines[3], "mirror")) << output;
    const auto size = fs::file_size(dir.file("backup/sales_2.002.zip"));
    EXPECT_TRUE(has(lines[0], " " + std::to_string(size) + " ")) << output;

    // Without a local backup of its name, a mirror copy stands on its own time.
    fs::remove(dir.file("backup/sales_2.002.zip"));
    ASSERT_EQ(quorsvc({"/restore", "2", "/list"}, &output), 0);
    EXPECT_TRUE(has(output.substr(0, output.find('\n')), "mirror/sales_2.002.zip")) << output;
}

// A backup cut short fails with gbak's words, leaves no database and no temporary file, and exits 1; so does a
// zipped backup whose archive is cut short, and a wrong password.
TEST_F(RestoreFixture, DamagedBackupFailsWithTheReasonAndLeavesNothing) {
    backUp(1);
    backUp(2);
    backUp(3);
    const std::string plain = dir.file("backup/sales_1.001");
    const std::string cut = dir.file("backup/sales_1.002");
    fs::copy_file(plain, cut);
    fs::resize_file(cut, fs::file_size(plain) / 2);
    const std::string zipped = dir.file("backup/sales_3.001.zip");
    const std::string cutZip = dir.file("backup/sales_3.002.zip");
    fs::copy_file(zipped, cutZip);
    fs::resize_file(cutZip, fs::file_size(zipped) - 200);
    // Damage inside the compressed backup: the archive opens, reading the entry fails part way.
    const std::string damaged = dir.file("backup/sales_2.002.zip");
    fs::copy_file(dir.file("backup/sales_2.001.zip"), damaged);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(fs::file_size(damaged) / 3));
        file.write("\xff\x00\xff\x00\xff\x00\xff\x00", 8);
    }

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string words;
    };
    const Case cases[] = {
        {"truncated plain backup",
         {"/restore", "1", cut, dir.file("t1.fdb")},
         "Restore failed: ERROR: Backup incomplete"},
        {"truncated archive", {"/restore", "3", cutZip, dir.file("t2.fdb")}, "Can't read the backup"},
        {"damaged entry", {"/restore", "2", damaged, dir.file("t4.fdb")}, "Can't read the backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(quorsvc(c.args, &output), 1) << output;
        EXPECT_NE(output.find("Restore failed: "), std::string::npos) << output;
        EXPECT_NE(output.find(c.words), std::string::npos) << output;
        EXPECT_FALSE(fileExists(c.args.back()));
    }
    EXPECT_NE(readFile(dir.file("Restore_1.log")).find("Restore failed: "), std::string::npos);

    // A wrong password: the task's own password is replaced in the configuration.
    std::string config = readFile(dir.file("QUORMAN.CFG"));
    const std::string stored = "ZIPpass64=" + Scramble("s3cret pass", true);
    config.replace(config.find(stored), stored.size(), "ZIPpass64=" + Scramble("wrong", true));
    writeFile(dir.file("QUORMAN.CFG"), config);
    std::string output;
    EXPECT_EQ(quorsvc({"/restore", "3", zipped, dir.file("t3.fdb")}, &output), 1) << output;
    EXPECT_NE(output.find("Wrong password"), std::string::npos) << output;
    EXPECT_FALSE(fileExists(dir.file("t3.fdb")));
    EXPECT_EQ(RestoreLeftovers(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(RestoreLeftovers(dir.file("backup")), std::vector<std::string>{});
    EXPECT_EQ(RunStatusFile(dir.file("QUORVEL.STATUS")).readRestores().at(3).result, "Failed");
}

// Wrong arguments, an unknown task and an unknown backup exit 2 with one line.
TEST_F(RestoreFixture, WrongArgumentsExitTwo) {
    backUp(1);
    const std::vector<std::vector<std::string>> cases = {
        {"/restore"},
        {"/restore", "1"},
        {"/restore", "x", "a.fdb"},
        {"/restore", "9", "a.fdb"},
        {"/restore", "9", "/list"},
        {"/restore", "1", "DL3", dir.file("a.fdb")},
        {"/restore", "1", dir.file("backup/missing.001"), dir.file("a.fdb")},
        {"/restore", "1", "001", "a.fdb", "extra"},
        {"/restore", "2", dir.file("a.fdb")}, // task 2 has made no backup
    };
    for (const auto& args : cases) {
        std::string output;
        EXPECT_EQ(quorsvc(args, &output), 2) << args.back() << "\n" << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
    EXPECT_FALSE(fileExists(dir.file("a.fdb")));
}

// An existing database is never replaced without /replace; with it, a database nobody uses is replaced and the
// old file kept aside during the swap is removed after it.
TEST_F(RestoreFixture, ExistingDatabaseIsReplacedOnlyWithReplace) {
    backUp(2);
    const std::string other = dir.file("other.fdb");
    ASSERT_TRUE(firebird::createDatabase(other, 7).ok());
    ::chmod(other.c_str(), 0640);
    const std::string before = readFile(other);

    std::string output;
    EXPECT_EQ(quorsvc({"/restore", "2", other}, &output), 1) << output;
    EXPECT_NE(output.find("exists"), std::string::npos) << output;
    EXPECT_EQ(readFile(other), before);

    EXPECT_EQ(quorsvc({"/restore", "2", other, "/replace"}, &output), 0) << output;
    EXPECT_EQ(firebird::countRows(other), Rows);
    EXPECT_FALSE(fileExists(other + ".before-restore"));
    struct stat info {};
    ASSERT_EQ(::stat(other.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(RestoreLeftovers(dir.path()), std::vector<std::string>{});
}

// A database a Firebird server holds open is not replaced: Firebird's refusal is reported and the database stays
// as it was.
TEST_F(RestoreFixture, ReplaceIsRefusedWhileAServerHoldsTheDatabase) {
    backUp(1);
    const std::string held = dir.file("held.fdb");
    ASSERT_TRUE(firebird::createDatabase(held, 7).ok());
    ::chmod(dir.path().c_str(), 0755);
    firebird::FirebirdServer server;
    if (Status granted = firebird::grantToFirebird(dir.path()); !granted)
        GTEST_SKIP() << granted.error();
    if (Status started = server.start(); !started)
        GTEST_SKIP() << "The Firebird server cannot start here: " << started.error();

    // isql holds an attachment through the server until its input ends.
    const std::string fifo = dir.file("isql.in");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string isqlOutput = dir.file("isql.out");
    ChildProgram isql({"/bin/sh", "-c", "exec isql-fb -q -u SYSDBA -p masterkey localhost:" + held + " < " + fifo},
                      std::nullopt, isqlOutput);
    std::ofstream input(fifo);
    input << "select 'attached' from rdb$database;\n" << std::flush;
    std::ignore = WaitUntil([&] { return readFile(isqlOutput).find("attached") != std::string::npos; }, 15s, 50ms);
    ASSERT_NE(readFile(isqlOutput).find("attached"), std::string::npos) << readFile(isqlOutput);

    std::string output;
    EXPECT_EQ(quorsvc({"/restore", "1", held, "/replace"}, &output), 1) << output;
    EXPECT_NE(output.find("is in use or can't be shut down"), std::string::npos) << output;
    EXPECT_NE(output.find("gfix: "), std::string::npos) << output;

    input << "select count(*) from t1;\nexit;\n" << std::flush;
    input.close();
    EXPECT_EQ(isql.waitExit(30s), 0) << readFile(isqlOutput);
    server.stop();
    EXPECT_EQ(firebird::countRows(held), 7);
    EXPECT_FALSE(fileExists(held + ".before-restore"));
    EXPECT_EQ(RestoreLeftovers(dir.path()), std::vector<std::string>{});
}
