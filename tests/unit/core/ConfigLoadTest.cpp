/*
 * Unit tests of loading the configuration file. They cover task sections and their numbers,
 * defaults for missing keys, scrambled credential keys and their Base64 variants, environment
 * credentials, tracing, window placement, the service's subset of options, and unreadable or
 * uncreatable files. The fixture points the program folder at a fresh TempDir, so Trace.log lands
 * there. load writes the text to QUORMAN.CFG before loading it.
 */
#include "core/Config.h"
#include "core/IscEnvironment.h"
#include "core/ProfileStore.h"
#include "core/ProgramFolder.h"
#include "core/Scrambler.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A plain text whose raw scrambled form can stand on a profile line, as files of older versions hold.
std::string lineSafePlain(const std::string& base) {
    // Tries base0, base1 and so on until the non-Base64 scrambled form passes SurvivesProfileLine;
    // the loop has no upper bound.
    for (int i = 0;; ++i) {
        const std::string plain = base + std::to_string(i);
        if (SurvivesProfileLine(Scramble(plain, false)))
            return plain;
    }
}

class ConfigLoad : public testing::Test {
protected:
    void SetUp() override { setProgramFolder(dir.path()); }
    void TearDown() override { setProgramFolder(""); }
    TaskList load(const std::string& text, const IscCredentials& isc = {}) {
        EXPECT_TRUE(writeFile(path, text));
        return LoadTasks(path, isc);
    }

    TempDir dir;
    std::string path = dir.file("QUORMAN.CFG");
};

TEST_F(ConfigLoad, EmptyOrMissingFileGivesTheNoticeOnlyWhenNotSilent) {
    // Covers a missing and an empty file. The non-silent call returns false, clears the preset
    // task and gives one notice; the silent call returns true and adds none, so the count stays 1.
    for (const bool exists : {false, true}) {
        if (exists) {
            ASSERT_TRUE(writeFile(path, ""));
        }
        std::vector<std::string> notices;
        TaskList tasks(1);
        EXPECT_FALSE(ReadScheduledTasks(path, ConfigContext{false, {}}, false, tasks,
                                        [&](const std::string& m) { notices.push_back(m); }));
        EXPECT_TRUE(tasks.empty());
        EXPECT_EQ(notices, std::vector<std::string>{"Backup tasks list empty."});
        EXPECT_TRUE(ReadScheduledTasks(path, ConfigContext{false, {}}, true, tasks,
                                       [&](const std::string& m) { notices.push_back(m); }));
        EXPECT_EQ(notices.size(), 1u);
    }
}

TEST_F(ConfigLoad, SectionsInFileOrderAndTaskNumberTexts) {
    // [Options2] and the lowercase [task4] give no task; [Task10] gives "10", [MyTask5] gives
    // "My5" and [TaskTask7] gives "7", in file order.
    const TaskList tasks = load("[Options2]\nTrace=1\n[Task10]\n[task4]\n[MyTask5]\n[Task2]\n[TaskTask7]\n");
    std::vector<std::string> numbers;
    for (const auto& e : tasks)
        numbers.push_back(e.number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"10", "My5", "2", "7"}));
}

TEST_F(ConfigLoad, MissingKeysTakeTheirDefaults) {
    // The blanks around the Database value are trimmed; everything else equals a default task
    // except the ports 21 and 25, and the task stays disabled.
    const TaskList tasks = load("[Task1]\nDatabase= /db/a.fdb \n");
    ASSERT_EQ(tasks.size(), 1u);
    TGBAKTask expected;
    expected.Database = "/db/a.fdb";
    expected.FTPport = 21;
    expected.SMTPport = 25;
    EXPECT_EQ(tasks[0].task, expected);
    EXPECT_FALSE(tasks[0].task.Enabled);
}

TEST_F(ConfigLoad, CredentialPairBase64KeyWinsEvenWhenEmpty) {
    const std::string oldUser = lineSafePlain("old");
    const std::string oldPass = lineSafePlain("pw");
    // Task1: an empty UserName64 still wins over UserName, giving "", and Password64 wins over
    // Password. Task2 has only raw keys, which are unscrambled; the lowercase smtppass64 still
    // matches SMTPpass.
    const TaskList tasks =
        load("[Task1]\nUserName=" + Scramble(oldUser, false) + "\nUserName64=\nPassword=" + Scramble(oldPass, false) +
             "\nPassword64=" + Scramble("new", true) + "\n[Task2]\nUserName=" + Scramble(oldUser, false) +
             "\nPassword=" + Scramble(oldPass, false) + "\nSMTPuser=" + Scramble(oldUser, false) +
             "\nsmtppass64=" + Scramble("mail", true) + "\n");
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].task.UserName, "");
    EXPECT_EQ(tasks[0].task.Password, "new");
    EXPECT_EQ(tasks[1].task.UserName, oldUser); // raw fallback, unscrambled without Base64
    EXPECT_EQ(tasks[1].task.Password, oldPass);
    EXPECT_EQ(tasks[1].task.SMTPuser, oldUser);
    EXPECT_EQ(tasks[1].task.SMTPpass, "mail");
}

TEST_F(ConfigLoad, Base64OnlyKeysAndNumbers) {
    // FTPport=0x15 is read as hexadecimal, giving 21.
    const TaskList tasks = load("[Task1]\nZIPpass64=" + Scramble("zip", true) + "\nFTPuser64=" + Scramble("fu", true) +
                                "\nFTPpass64=" + Scramble("fp", true) +
                                "\nFTPport=0x15\nSMTPport=2525\nPreserved=7\nTime=23\nMinute=59\nEnabled=1\n");
    ASSERT_EQ(tasks.size(), 1u);
    const TGBAKTask& t = tasks[0].task;
    EXPECT_EQ(t.ZIPpass, "zip");
    EXPECT_EQ(t.FTPuser, "fu");
    EXPECT_EQ(t.FTPpass, "fp");
    EXPECT_EQ(t.FTPport, 21);
    EXPECT_EQ(t.SMTPport, 2525);
    EXPECT_EQ(t.Preserved, 7);
    EXPECT_EQ(t.Time, 23);
    EXPECT_EQ(t.Minute, 59);
    EXPECT_TRUE(t.Enabled);
}

TEST_F(ConfigLoad, EnvironmentCredentialsReplaceTheStoredOnesInMemory) {
    // UseISC_USER replaces only the user name and UseISC_PASSWORD only the password, and only in
    // memory: the file's text is unchanged.
    const IscCredentials isc{"SYSDBA", "masterkey"};
    const std::string text = "[Task1]\nUserName64=" + Scramble("typed", true) + "\nPassword64=" + Scramble("pw", true) +
                             "\nUseISC_USER=1\n[Task2]\nUserName64=" + Scramble("typed", true) +
                             "\nPassword64=" + Scramble("pw", true) + "\nUseISC_PASSWORD=1\n";
    const TaskList tasks = load(text, isc);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].task.UserName, "SYSDBA");
    EXPECT_EQ(tasks[0].task.Password, "pw");
    EXPECT_EQ(tasks[1].task.UserName, "typed");
    EXPECT_EQ(tasks[1].task.Password, "masterkey");
    EXPECT_EQ(readFile(path), text);
}

TEST_F(ConfigLoad, TracesOnlyWhenOn) {
    // With tracing off no Trace.log appears. Two runs with tracing on, for a one-task file and an
    // empty one, write the expected messages. Each message is searched after the previous match,
    // so their order is checked.
    ASSERT_TRUE(writeFile(path, "[Task1]\n"));
    TaskList tasks;
    EXPECT_TRUE(ReadScheduledTasks(path, ConfigContext{false, {}}, false, tasks));
    EXPECT_FALSE(fileExists(dir.file("Trace.log")));
    EXPECT_TRUE(ReadScheduledTasks(path, ConfigContext{true, {}}, false, tasks));
    ASSERT_TRUE(writeFile(path, ""));
    EXPECT_FALSE(ReadScheduledTasks(path, ConfigContext{true, {}}, false, tasks));
    const std::string trace = readFile(dir.file("Trace.log"));
    const std::vector<std::string> messages = {"Trying to read scheduled task.", "Scheduled tasks read.",
                                               "Trying to read scheduled task.", "Scheduled tasks read.",
                                               "Scheduled tasks list is empty."};
    size_t at = 0;
    for (const auto& m : messages) {
        at = trace.find(" -> " + m + "\n", at);
        ASSERT_NE(at, std::string::npos) << m << "\n" << trace;
        ++at;
    }
}

TEST_F(ConfigLoad, FailedTraceDoesNotStopLoading) {
    // A program folder that does not exist makes the trace fail, yet the task still loads.
    setProgramFolder(dir.file("no-such-folder"));
    ASSERT_TRUE(writeFile(path, "[Task1]\n"));
    TaskList tasks;
    EXPECT_TRUE(ReadScheduledTasks(path, ConfigContext{true, {}}, false, tasks));
    EXPECT_EQ(tasks.size(), 1u);
}

TEST_F(ConfigLoad, WindowCornerIsHeldInsideTheScreen) {
    // On a 1920x1080 screen, Top=5000 with Height 500 is held at 1080-500 = 580. Without Top and
    // Left the window ends at the same bottom edge, and Left 1320 leaves it 600 pixels wide.
    ASSERT_TRUE(writeFile(path, "[Options]\nHeight=500\nWidth=700\nTop=5000\nLeft=10\n"));
    SchedulerOptions options;
    Appearance appearance;
    ASSERT_TRUE(ReadSchedulerOptions(path, {1920, 1080}, options, appearance));
    EXPECT_EQ(appearance.Top, 580);
    EXPECT_EQ(appearance.Left, 10);
    ASSERT_TRUE(writeFile(path, "[Options]\nHeight=500\n"));
    ASSERT_TRUE(ReadSchedulerOptions(path, {1920, 1080}, options, appearance));
    EXPECT_EQ(appearance.Top, 580);
    EXPECT_EQ(appearance.Left, 1320);
}

TEST_F(ConfigLoad, ServiceReadsItsSubsetOnly) {
    ASSERT_TRUE(writeFile(path, "[Options]\nStartup=1\nMode=1\nInfoRefresh=0\nTrace=1\nGBAKFldr=/usr/bin\nEmailMode=2\n"
                                "SenderEmail=a@b.c\nProxyPort=8080\nProxyUser=" +
                                    Scramble("pu", true) + "\nProxyPass=" + Scramble("pp", true) +
                                    "\nProxyType=4\nSmartSet12MonthBackup=1\nMailCAFile=/etc/ca.pem\n"));
    // The service keeps Startup and Mode at 0 and InfoRefresh at true despite the file, but reads
    // the other keys; the manager's ReadSchedulerOptions reads Startup, Mode and InfoRefresh as
    // written.
    const SchedulerOptions o = ReadServiceOptions(path);
    EXPECT_EQ(o.Startup, 0);
    EXPECT_EQ(o.Mode, 0);
    EXPECT_TRUE(o.InfoRefresh);
    EXPECT_TRUE(o.Trace);
    EXPECT_EQ(o.GBAKFldr, "/usr/bin");
    EXPECT_EQ(o.EmailMode, 2);
    EXPECT_EQ(o.SenderEmail, "a@b.c");
    EXPECT_EQ(o.ProxyPort, 8080);
    EXPECT_EQ(o.ProxyUser, "pu");
    EXPECT_EQ(o.ProxyPass, "pp");
    EXPECT_EQ(o.ProxyType, 4);
    EXPECT_TRUE(o.SmartSet12MonthBackup);
    EXPECT_EQ(o.MailCAFile, "/etc/ca.pem");
    EXPECT_EQ(o.Title, "Quorvel");

    SchedulerOptions manager;
    Appearance appearance;
    ASSERT_TRUE(ReadSchedulerOptions(path, {800, 600}, manager, appearance));
    EXPECT_EQ(manager.Startup, 1);
    EXPECT_EQ(manager.Mode, 1);
    EXPECT_FALSE(manager.InfoRefresh);
    EXPECT_EQ(manager.MailCAFile, "/etc/ca.pem");
}

TEST_F(ConfigLoad, UnreadableFileIsToldApartFromAMissingOne) {
    // A missing file loads as no tasks without error. A folder at the path counts as unreadable:
    // it fails with the path in the message and still clears the tasks.
    TaskList tasks(2);
    EXPECT_TRUE(LoadTasks(path, IscCredentials{}, tasks)); // missing: no tasks, no error
    EXPECT_TRUE(tasks.empty());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    const Status status = LoadTasks(path, IscCredentials{}, tasks);
    EXPECT_FALSE(status);
    EXPECT_NE(status.error().find("Unable to read " + path), std::string::npos);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(ConfigLoad, ServiceNeverCreatesTheFile) {
    // On a missing file the service returns default options and does not create the file.
    const SchedulerOptions o = ReadServiceOptions(path);
    EXPECT_EQ(o, SchedulerOptions{});
    EXPECT_FALSE(fileExists(path));
}

TEST_F(ConfigLoad, RefusedCreationNamesThePath) {
    // The parent folder is missing, so the file cannot be created. The error names the path, the
    // options stay default, and the window corner is still placed for 1024x768.
    const std::string nowhere = dir.file("missing/QUORMAN.CFG");
    SchedulerOptions options;
    Appearance appearance;
    const Status status = ReadSchedulerOptions(nowhere, {1024, 768}, options, appearance);
    EXPECT_EQ(status.error(), "Unable to write to " + nowhere);
    EXPECT_EQ(options, SchedulerOptions{});
    EXPECT_EQ(appearance.Top, 368);
    EXPECT_EQ(appearance.Left, 424);
}

} // namespace
