#include "ChildProgram.h"
#include "Firebird.h"
#include "RunFixture.h"
#include "TempDir.h"
#include "WaitUntil.h"
#include "core/Scrambler.h"
#include "engine/run/Leftovers.h"
#include "engine/run/RunContext.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace {

// The parent of a process, from /proc; nothing when it is gone.
std::optional<pid_t> parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == 'Z' || state == 'X')
        return std::nullopt;
    return parent;
}

} // namespace

// quorsvc killed with SIGKILL while its run's GBAK writes the backup, or while the test restore runs: the GBAK it
// started dies with it, and the task's next run removes what the killed one left in the backup folder (the
// temporary backup, the zip library's temporary archive of the slot, the test restore's scratch folder), names
// what it removed as an error of its own, and leaves alone whatever is not its task's.
TEST(RunCommand, NextRunRemovesWhatAKilledRunLeftAndItsGbakDiedWithIt) {
    struct Case {
        const char* name;
        const char* gbak; // the stand-in that hangs where the program is killed; PIDFILE: where it writes its pid
        bool temporaryLeft;
        bool scratchLeft;
    };
    const Case cases[] = {
        {"killed during GBAK",
         "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\necho $$ > PIDFILE\nexec sleep 600\n", true, false},
        {"killed during the test restore",
         "#!/bin/sh\nif [ \"$1\" = -c ]; then echo restoring > \"$3\"; echo $$ > PIDFILE; exec sleep 600; fi\n"
         "exec /usr/bin/gbak \"$@\"\n",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string program = dir.file("quorsvc");
        std::filesystem::copy_file(QUORSVC_PATH, program);
        ASSERT_TRUE(firebird::createDatabase(dir.file("sales.fdb"), 2).ok());
        const std::string backup = dir.file("backup");
        std::filesystem::create_directory(backup);
        std::filesystem::create_directory(dir.file("bin"));
        const std::string pidFile = dir.file("gbak.pid");
        std::string script = c.gbak;
        script.replace(script.find("PIDFILE"), 7, pidFile);
        writeFile(dir.file("bin/gbak"), script);
        std::filesystem::permissions(dir.file("bin/gbak"), std::filesystem::perms::owner_all);
        auto configure = [&](const std::string& gbakFolder) {
            writeFile(dir.file("QUORMAN.CFG"),
                      "[Options]\nGBAKFldr=" + gbakFolder + "\nTrace=1\n[Task1]\nDatabase=" + dir.file("sales.fdb") +
                          "\nUserName64=" + Scramble(firebird::User, true) +
                          "\nPassword64=" + Scramble(firebird::Password, true) + "\nFile=1\nLocalFldr=" + backup +
                          "\nPlain=1\nPreserved=1\nZipped=1\nVerifyRestore=1\nEnabled=1\n");
        };
        configure(dir.file("bin"));

        std::optional<ChildProgram> killed;
        killed.emplace(std::vector<std::string>{program, "/run", "1"}, std::nullopt, dir.file("killed.out"));
        ASSERT_TRUE(WaitUntil([&] { return !readFile(pidFile).empty(); }, std::chrono::seconds(30)))
            << readFile(dir.file("Trace.log"));
        const pid_t gbak = std::stoi(readFile(pidFile));
        ASSERT_EQ(parentOf(gbak), killed->pid());
        killed->signal(SIGKILL);
        ASSERT_TRUE(killed->waitExit(std::chrono::seconds(10)));
        EXPECT_TRUE(WaitUntil([&] { return !parentOf(gbak); }, std::chrono::seconds(10))) << "GBAK outlived quorsvc";
        if (parentOf(gbak))
            ::kill(gbak, SIGKILL);

        std::vector<std::string> left;
        for (const std::string& name : filesIn(backup))
            if (name.ends_with(".tmp") || name.starts_with(".quorvel-verify-"))
                left.push_back(backup + "/" + name);
        ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(filesIn(backup));
        EXPECT_EQ(left[0].ends_with(".tmp"), c.temporaryLeft);
        EXPECT_EQ(left[0].find("/.quorvel-verify-") != std::string::npos, c.scratchLeft);
        // What the zip library leaves when killed while it writes the slot's archive, and names that are not this
        // task's to remove: another run's temporary backup and scratch folder, another task's archive temporary,
        // a name that only looks like one.
        const std::string archiveTemporary = backup + "/sales_1.001.zip.aB3dE9";
        const std::vector<std::string> others = {backup + "/87654321.tmp", backup + "/sales_2.001.zip.aB3dE9",
                                                 backup + "/sales_1.001.zip.aB3dE", backup + "/.quorvel-verify-Zz99Yy"};
        writeFile(archiveTemporary, "part of an archive");
        for (const std::string& other : others)
            if (other.ends_with("Yy"))
                std::filesystem::create_directory(other);
            else
                writeFile(other, "not ours");

        configure("/usr/bin");
        std::string output;
        const int code = firebird::runProgram({program, "/run", "1"}, {}, &output);

        EXPECT_EQ(code, 1) << output;
        const std::string errors = readFile(dir.file("Error_1.log"));
        EXPECT_NE(
            errors.find("Clean step: An earlier run of task #1 was ended before it could clean up (the program "
                        "was killed or the system stopped). Removed what it left: " +
                        (c.temporaryLeft ? left[0] + ", " + archiveTemporary : archiveTemporary + ", " + left[0]) +
                        ".\n"),
            std::string::npos)
            << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(std::filesystem::exists(left[0]));
        EXPECT_FALSE(std::filesystem::exists(archiveTemporary));
        for (const std::string& other : others)
            EXPECT_TRUE(std::filesystem::exists(other)) << other;
        EXPECT_TRUE(std::filesystem::exists(backup + "/sales_1.001.zip"));
        EXPECT_EQ(std::filesystem::file_size(dir.file("Task_1.lock")), 0u);
        std::vector<std::string> expected = {".quorvel-verify-Zz99Yy", "87654321.tmp", "sales_1.001.zip",
                                             "sales_1.001.zip.aB3dE", "sales_2.001.zip.aB3dE9"};
        EXPECT_EQ(filesIn(backup), expected);
    }
}

// A record names only what a run of the task makes in the task's backup folder; whatever else it names (a
// record from an older configuration, or one somebody wrote) is left alone, and a link is removed as a link.
TEST_F(RunFixture, LeftoverRecordRemovesOnlyTheTasksOwnNamesInItsBackupFolder) {
    const std::string elsewhere = dir.file("elsewhere");
    std::filesystem::create_directory(elsewhere);
    const std::string victim = dir.file("victim.fdb");
    writeFile(victim, "somebody's file");
    struct Case {
        std::string kind;
        std::string path;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"backup", backups + "/12345678.tmp", true},
        {"backup", backups + "/01234567.tmp", true}, // a link: removed as a link
        {"backup", elsewhere + "/23456789.tmp", false},
        {"backup", backups + "/1234567.tmp", false},
        {"backup", backups + "/sales_7.001", false},
        {"verify", backups + "/.quorvel-verify-abc123", true},
        {"verify", backups + "/.quorvel-verify-abc12", false},
        {"verify", elsewhere + "/.quorvel-verify-abc123", false},
        {"backup", backups + "/.quorvel-verify-def456", false}, // a folder under the wrong kind
        {"slot", backups + "/sales_7.001", false},              // the slot itself is never removed
        {"slot", backups + "/sales_8.001", false},              // another task's slot
        {"other", backups + "/34567890.tmp", false},
    };
    std::string record;
    for (const Case& c : cases) {
        if (c.path.find(".quorvel-verify-") != std::string::npos)
            std::filesystem::create_directory(c.path);
        else if (c.path.ends_with("01234567.tmp"))
            ASSERT_EQ(::symlink(victim.c_str(), c.path.c_str()), 0);
        else
            writeFile(c.path, "content");
        record += c.kind + " " + c.path + "\n";
    }
    writeFile(backups + "/sales_7.001.zip.Qw12Er", "part of an archive");
    writeFile(backups + "/sales_8.001.zip.Qw12Er", "another task's");
    record += "no-blank-here\n";

    RunContext context(false, TaskNumber, fileTask(), opts);
    RemoveLeftovers(context, record);

    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(c.path)), !c.removed)
            << c.kind << " " << c.path;
    EXPECT_FALSE(std::filesystem::exists(backups + "/sales_7.001.zip.Qw12Er"));
    EXPECT_TRUE(std::filesystem::exists(backups + "/sales_8.001.zip.Qw12Er"));
    EXPECT_EQ(readFile(victim), "somebody's file");
    ASSERT_EQ(context.RunErrors.size(), 1u) << joined(context.RunErrors);
    EXPECT_NE(context.RunErrors[0].find("Removed what it left: " + backups + "/12345678.tmp, " + backups +
                                        "/01234567.tmp, " + backups + "/.quorvel-verify-abc123, " + backups +
                                        "/sales_7.001.zip.Qw12Er."),
              std::string::npos)
        << context.RunErrors[0];
}
