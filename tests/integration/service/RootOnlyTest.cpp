/*
 * Checks that quorsvc, when it runs as root, refuses a task if a user other than root could change
 * its configuration, its program folder or a folder above it, its own program, gbak or a hook
 * program, and that it records the reason. Each RootCase spoils one thing in a folder made by
 * prepare and returns the expected reason. The parameterized test runs task 1 and checks that
 * nothing ran or was made and that the reason reaches stderr, the trace, the error log and
 * /status. A control case, /install and the program run as a service check the same rule
 * elsewhere.
 */
#include "ServiceFixture.h"

#include "ChildProgram.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Another user than root ("nobody" on Debian).
constexpr uid_t OtherUser = 65534;

// lchown changes a symlink itself and not its target, so a link can be given away without touching
// what it points to.
void giveAway(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), OtherUser, OtherUser), 0) << path;
}

void setMode(const std::string& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The script only touches the marker file, so whether a hook ran is seen by the marker existing;
// 0755 leaves the owner as the only writer.
void writeProgram(const std::string& path, const std::string& marker) {
    ASSERT_TRUE(writeFile(path, "#!/bin/sh\ntouch '" + marker + "'\n"));
    setMode(path, 0755);
}

// A program folder whose one task, when it runs, leaves its backup, before-ran and after-ran in the folder.
struct RootCase {
    // Becomes the test's name suffix through the generator in INSTANTIATE_TEST_SUITE_P, so it must
    // hold only identifier characters.
    std::string name;
    // Spoils one file or folder; returns the reason the run must give (without ": not run as root.").
    std::function<std::string(ServiceFolder&)> spoil;
};

// Lets gtest print a failing parameter by its name instead of by its bytes.
void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.name;
}

class RootOnlyRunTest : public ::testing::TestWithParam<RootCase> {
protected:
    // Changing owners needs root too, so without it every case is skipped rather than failed.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the rule holds for programs running as root";
    }
};

// gbak gets a folder of its own inside the program folder, so that folder's owner can be spoiled
// without touching the program folder.
std::string gbakFolder(ServiceFolder& folder) {
    return folder.file("firebird");
}

// Writes the folder: task 1 with both hook programs, gbak as a link to the real one in a folder of its own.
void prepare(ServiceFolder& folder) {
    fs::create_directories(gbakFolder(folder));
    // gbak is reached through a link, so the checks must follow links to the real file.
    fs::create_symlink("/usr/bin/gbak", gbakFolder(folder) + "/gbak");
    writeProgram(folder.file("before.sh"), folder.file("before-ran"));
    writeProgram(folder.file("after.sh"), folder.file("after-ran"));
    TGBAKTask task = folder.task(1, 0, 0);
    task.BeforeExecute = folder.file("before.sh");
    // The trailing argument means the check has to split the program from its arguments; the
    // expected reason names only after.sh.
    task.AfterExecute = folder.file("after.sh") + " now";
    folder.writeConfiguration({{1, task}}, gbakFolder(folder));
}

TEST_P(RootOnlyRunTest, RunIsRefusedAndTheReasonRecorded) {
    // false selects quorsvc itself, not the test build.
    ServiceFolder folder(false, "program");
    prepare(folder);
    // Each case returns only the first part; the program always appends ": not run as root.".
    const std::string reason = GetParam().spoil(folder) + ": not run as root.";

    const ProgramOutput output = folder.run({"/run", "1"});
    EXPECT_EQ(output.exitCode, 1) << output.err;
    EXPECT_NE(output.err.find(reason), std::string::npos) << output.err;
    EXPECT_TRUE(filesIn(folder.backupFolder(1)).empty());
    EXPECT_FALSE(fileExists(folder.file("before-ran")));
    EXPECT_FALSE(fileExists(folder.file("after-ran")));
    // No lock file means the refusal comes before anything is written into the program folder.
    EXPECT_FALSE(fileExists(folder.file("Task_1.lock"))) << "nothing is made in a folder root must not trust";

    const std::vector<std::string> traces = folder.traceMessages();
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Can't execute task #1: " + reason), traces.end())
        << readFile(folder.file("Trace.log"));
    EXPECT_NE(readFile(folder.file("Error_1.log")).find("Execution step: " + reason), std::string::npos)
        << readFile(folder.file("Error_1.log"));
    // /status must report the refusal as its own result, Refused, with the same reason, not as a
    // plain failure.
    const ProgramOutput status = folder.run({"/status", "json"});
    EXPECT_NE(status.out.find("\"result\":\"Refused\""), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(reason), std::string::npos) << status.out;
}

const RootCase SpoiledFiles[] = {
    {"ConfigurationOfAnotherUser",
     [](ServiceFolder& f) {
         giveAway(f.file("QUORMAN.CFG"));
         return "The configuration " + f.file("QUORMAN.CFG") + " is writable by user nobody";
     }},
    {"GroupWritableConfiguration",
     [](ServiceFolder& f) {
         // 0660 adds group write; the file was made by root, so the reason names group root.
         setMode(f.file("QUORMAN.CFG"), 0660);
         return "The configuration " + f.file("QUORMAN.CFG") + " is writable by group root";
     }},
    {"WorldWritableProgramFolder",
     [](ServiceFolder& f) {
         setMode(f.folder(), 0777);
         return "The program folder " + f.folder() + " is writable by every user";
     }},
    {"ProgramFolderOfAnotherUser",
     [](ServiceFolder& f) {
         giveAway(f.folder());
         return "The program folder " + f.folder() + " is writable by user nobody";
     }},
    {"ParentFolderOfAnotherUser",
     [](ServiceFolder& f) {
         const std::string parent = fs::path(f.folder()).parent_path().string();
         giveAway(parent);
         // When an ancestor is writable, the reason names the program folder and then the ancestor
         // that spoils it.
         return "The program folder " + f.folder() + ": " + parent + " is writable by user nobody";
     }},
    {"QuorsvcOfAnotherUser",
     [](ServiceFolder& f) {
         giveAway(f.program());
         // Set after the chown so the owner's write bit is the only one and the reason names that
         // owner.
         setMode(f.program(), 0755);
         return "The program " + f.program() + " is writable by user nobody";
     }},
    {"GbakInAFolderOfAnotherUser",
     [](ServiceFolder& f) {
         giveAway(gbakFolder(f));
         // The reason names the link and then the folder holding it, since whoever owns that
         // folder could replace the link.
         return "GBAK.EXE " + gbakFolder(f) + "/gbak: " + gbakFolder(f) + " is writable by user nobody";
     }},
    {"GbakLinkToAFileOfAnotherUser",
     [](ServiceFolder& f) {
         const std::string copy = f.file("user-gbak");
         // The link now points to a copy owned by another user; the reason names the target, so
         // the file behind the link is checked too.
         fs::copy_file("/usr/bin/gbak", copy);
         giveAway(copy);
         fs::remove(gbakFolder(f) + "/gbak");
         fs::create_symlink(copy, gbakFolder(f) + "/gbak");
         return "GBAK.EXE " + gbakFolder(f) + "/gbak: " + copy + " is writable by user nobody";
     }},
    {"BeforeExecuteOfAnotherUser",
     [](ServiceFolder& f) {
         giveAway(f.file("before.sh"));
         return "The BeforeExecute program " + f.file("before.sh") + " is writable by user nobody";
     }},
    {"WorldWritableAfterExecute",
     [](ServiceFolder& f) {
         setMode(f.file("after.sh"), 0777);
         return "The AfterExecute program " + f.file("after.sh") + " is writable by every user";
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, RootOnlyRunTest, ::testing::ValuesIn(SpoiledFiles),
                         [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

// The same folder with everything root's own (the temporary folder under the sticky /tmp, gbak reached through a
// link) backs up with both hook programs.
TEST(RootOnlyRun, RootsOwnFilesRunInFull) {
    // Same folder with nothing spoiled: exit 0, one backup and both markers show that the checks
    // pass for root's own files and the hooks run.
    ServiceFolder folder(false, "program");
    prepare(folder);
    const ProgramOutput output = folder.run({"/run", "1"});
    EXPECT_EQ(output.exitCode, 0) << output.err << readFile(folder.file("Error_1.log"));
    EXPECT_EQ(filesIn(folder.backupFolder(1)).size(), 1u);
    EXPECT_TRUE(fileExists(folder.file("before-ran")));
    EXPECT_TRUE(fileExists(folder.file("after-ran")));
}

// "quorsvc /install" refuses the same files, with the same reason, and writes no unit.
TEST(RootOnlyInstall, InstallIsRefusedWithTheReason) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "quorsvc /install needs root";
    ServiceFolder folder(true);
    // A fake systemctl and unit folder, as in the service control tests, so /install touches no
    // real systemd.
    fs::create_directories(folder.file("units"));
    fs::create_directories(folder.file("systemd-running"));
    fs::copy_file(TestDataFile("fake-systemctl"), folder.file("systemctl"));
    prepare(folder);
    giveAway(folder.file("before.sh"));
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.exitCode, 1);
    // The refusal goes to stdout with the same reason text the run gives.
    EXPECT_EQ(output.out, "Unable to install Quorsvc: The BeforeExecute program " + folder.file("before.sh") +
                              " is writable by user nobody: not run as root.\n");
    EXPECT_TRUE(filesIn(folder.file("units")).empty());
    // No systemctl.log means systemctl was never called, so the refusal comes before any service
    // change.
    EXPECT_FALSE(fileExists(folder.file("systemctl.log")));
}

// The service started by systemd records the refusal in the journal as well.
TEST(RootOnlyService, RefusalGoesToTheSystemLog) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rule holds for programs running as root";
    ServiceFolder folder(true);
    const LocalMinute now = CurrentMinuteWithMargin(10);
    // The task is due in the current minute, so the running service tries it and meets the spoiled
    // configuration.
    folder.writeConfiguration({{1, folder.task(1, now.hour, now.minute)}}, "/usr/bin");
    giveAway(folder.file("QUORMAN.CFG"));
    DatagramSocket log(folder.file("log.sock"));
    DatagramSocket notify(folder.file("notify.sock"));
    // The program runs without arguments as a service, with the notify socket in its environment.
    ChildProgram service({folder.program()}, ChildEnvironment({"NOTIFY_SOCKET=" + folder.file("notify.sock")}),
                         folder.file("service.out"));
    const std::string reason = "The configuration " + folder.file("QUORMAN.CFG") + " is writable by user nobody";
    bool seen = false;
    // Waits up to 30 s in one-second receives, stopping at the first record that holds the task's
    // refusal.
    for (auto deadline = steady_clock::now() + seconds(30); !seen && steady_clock::now() < deadline;) {
        const std::optional<std::string> record = log.receive(seconds(1));
        seen = record && record->find("Task #1: " + reason + ": not run as root.") != std::string::npos;
    }
    EXPECT_TRUE(seen) << readFile(folder.file("Trace.log"));
    EXPECT_TRUE(filesIn(folder.backupFolder(1)).empty());
    // The service must still end cleanly on SIGTERM after refusing the task.
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(seconds(20)), 0);
}

} // namespace
