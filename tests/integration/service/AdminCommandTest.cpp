// quorsvc /task and /options driven as an administrator drives them from a shell, checked in the file and through
// /task show.
#include "ServiceFixture.h"

#include "core/ProfileStore.h"
#include "core/Scrambler.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The stored value of a key of a section; nothing when the section or the key is missing.
std::optional<std::string> stored(const ServiceFolder& folder, const std::string& section, const std::string& key) {
    ProfileStore store;
    if (!store.load(folder.file("QUORMAN.CFG")))
        return std::nullopt;
    const ProfileSection* found = store.find(section);
    return found ? found->value(key) : std::nullopt;
}

// "Key=Value" lines of a /task show or /options show, as a map.
std::map<std::string, std::string> shownKeys(const std::string& out) {
    std::map<std::string, std::string> keys;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return keys;
}

// Whether any process's command line holds the text.
bool onAnyCommandLine(const std::string& text) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string cmdline = readFile(entry.path().string() + "/cmdline");
        if (contains(cmdline, text))
            return true;
    }
    return false;
}

// A password no other process on the machine has on its command line by chance.
std::string uniquePassword() {
    return "cli-" + std::to_string(::getpid()) + "-secret";
}

class AdminCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.task(1, 0, 0); // the database and backups1
        fs::create_directories(folder.backupFolder(2));
        ASSERT_EQ(folder.run({"/options", "set", "GBAKFldr=/usr/bin/", "Trace=1"}).exitCode, 0);
    }

    // /task new of a valid task with the password from input, plus the extra settings.
    ProgramOutput newTask(const std::vector<std::string>& extra, const std::string& input = "masterkey\n") {
        std::vector<std::string> args = {"/task",           "new",        "Database=" + folder.database(),
                                         "UserName=SYSDBA", "Password=-", "LocalFldr=" + folder.backupFolder(1)};
        args.insert(args.end(), extra.begin(), extra.end());
        return folder.runWithInput(args, input);
    }

    std::string config() const { return readFile(folder.file("QUORMAN.CFG")); }

    ServiceFolder folder;
};

} // namespace

// The notification URLs are set by their plain names, stored scrambled, and shown with their credentials masked.
TEST_F(AdminCommandTest, NotifyUrlsAreStoredScrambledAndShownMasked) {
    ASSERT_EQ(newTask({}, uniquePassword() + "\n").exitCode, 0);
    const std::string ping = "https://user:pingsecret@hc.example/ping/1";
    const ProgramOutput set =
        folder.run({"/task", "set", "1", "PingURL=" + ping, "WebhookURL=http://127.0.0.1:8080/hook"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(stored(folder, "Task1", "PingURL64"), Scramble(ping, true));
    EXPECT_FALSE(contains(config(), "pingsecret"));
    const ProgramOutput shown = folder.run({"/task", "show", "1"});
    auto keys = shownKeys(shown.out);
    EXPECT_EQ(keys["PingURL64"], "https://***@hc.example/ping/1");
    EXPECT_EQ(keys["WebhookURL64"], "http://127.0.0.1:8080/hook");
    EXPECT_FALSE(contains(shown.out, "pingsecret"));
}

// The whole life of a task from the shell: made with its password from input, backed up by the real gbak, changed,
// copied, disabled, enabled and deleted; each step seen in the file and through /task show.
TEST_F(AdminCommandTest, TaskLifeFromTheShell) {
    const std::string password = uniquePassword();
    ProgramOutput made = newTask({"Plain=1", "Preserved=1", "Saturday=1", "Sunday=1"}, password + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "1\n");
    EXPECT_EQ(stored(folder, "Task1", "Password64"), Scramble(password, true));
    EXPECT_FALSE(contains(config(), password));
    EXPECT_EQ(stored(folder, "Task1", "Plain"), "1");
    EXPECT_EQ(stored(folder, "Task1", "Smart"), "0");
    EXPECT_EQ(stored(folder, "Task1", "Enabled"), "1");

    ProgramOutput shown = folder.run({"/task", "show", "1"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    auto keys = shownKeys(shown.out);
    EXPECT_EQ(keys["Password64"], "******");
    // The raw key holds the scrambled bytes only when they survive a profile line, which depends on the password;
    // else it is stored empty and holds nothing to mask.
    EXPECT_TRUE(keys["Password"] == "******" || (keys["Password"].empty() && stored(folder, "Task1", "Password") == ""))
        << keys["Password"];
    EXPECT_EQ(keys["UserName64"], "SYSDBA");
    EXPECT_EQ(keys["Database"], folder.database());
    EXPECT_FALSE(contains(shown.out, password));

    // The run with the real gbak: the password reaches gbak, and no command line on the machine ever holds it.
    std::atomic<bool> seen = false;
    std::atomic<bool> running = true;
    std::thread watcher([&] {
        while (running) {
            if (onAnyCommandLine(password))
                seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const ProgramOutput ran = folder.run({"/run", "1"});
    running = false;
    watcher.join();
    EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_FALSE(seen);
    EXPECT_FALSE(filesIn(folder.backupFolder(1)).empty());

    // Properties: the folder loses its trailing separator as in the dialog.
    ASSERT_EQ(
        folder.run({"/task", "set", "1", "Time=5", "Minute=30", "LocalFldr=" + folder.backupFolder(2) + "/"}).exitCode,
        0);
    EXPECT_EQ(stored(folder, "Task1", "Time"), "5");
    EXPECT_EQ(stored(folder, "Task1", "LocalFldr"), folder.backupFolder(2));
    EXPECT_EQ(stored(folder, "Task1", "Password64"), Scramble(password, true)) << "set keeps what it is not given";
    keys = shownKeys(folder.run({"/task", "show", "1"}).out);
    EXPECT_EQ(keys["Minute"], "30");
    EXPECT_EQ(keys["LocalFldr"], folder.backupFolder(2));

    ProgramOutput copied = folder.run({"/task", "copy", "1"});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_EQ(copied.out, "2\n");
    EXPECT_EQ(folder.run({"/task", "show", "2"}).out, folder.run({"/task", "show", "1"}).out);
    EXPECT_EQ(stored(folder, "Task2", "Password64"), Scramble(password, true));

    ASSERT_EQ(folder.run({"/task", "disable", "2"}).exitCode, 0);
    EXPECT_EQ(stored(folder, "Task2", "Enabled"), "0");
    EXPECT_EQ(shownKeys(folder.run({"/task", "show", "2"}).out)["Enabled"], "0");
    EXPECT_EQ(stored(folder, "Task1", "Enabled"), "1");
    const ProgramOutput list = folder.run({"/task", "list"});
    EXPECT_EQ(list.out, "1\tenabled\t" + folder.database() + "\t" + folder.backupFolder(2) +
                            "\t5.30 am\tPlain set\n2\tdisabled\t" + folder.database() + "\t" + folder.backupFolder(2) +
                            "\t5.30 am\tPlain set\n");
    ASSERT_EQ(folder.run({"/task", "enable", "2"}).exitCode, 0);
    EXPECT_EQ(stored(folder, "Task2", "Enabled"), "1");
    ASSERT_EQ(folder.run({"/task", "enable", "2"}).exitCode, 0) << "enabling an enabled task is done";
    EXPECT_EQ(stored(folder, "Task2", "Enabled"), "1");

    ASSERT_EQ(folder.run({"/task", "delete", "2"}).exitCode, 0);
    EXPECT_FALSE(stored(folder, "Task2", "Database"));
    const ProgramOutput gone = folder.run({"/task", "show", "2"});
    EXPECT_EQ(gone.exitCode, 2);
    EXPECT_EQ(gone.err, "Backup task #2 does not exist in " + folder.file("QUORMAN.CFG") + ".\n");
    EXPECT_TRUE(stored(folder, "Task1", "Database"));
}

// Commands on a task that does not exist, and command lines that are wrong, are refused and change nothing.
TEST_F(AdminCommandTest, UnknownTasksKeysAndWordsAreRefused) {
    ASSERT_EQ(newTask({}).exitCode, 0);
    const std::string before = config();
    const std::vector<std::vector<std::string>> refused = {
        {"/task", "set", "7", "Time=1"},
        {"/task", "copy", "7"},
        {"/task", "delete", "7"},
        {"/task", "enable", "7"},
        {"/task", "disable", "7"},
        {"/task", "set", "1", "Colour=red"},
        {"/task", "set", "1"},
        {"/task", "frobnicate", "1"},
        {"/task", "show"},
        {"/options", "set", "Title=x"},
        {"/options", "set", "InfoRefresh=0"},
        {"/options", "show", "Trace=1"},
        {"/task"},
    };
    for (const auto& args : refused) {
        const ProgramOutput out = folder.run(args);
        std::string line;
        for (const std::string& arg : args)
            line += arg + " ";
        EXPECT_EQ(out.exitCode, 2) << line;
        EXPECT_FALSE(out.err.empty()) << line;
        EXPECT_EQ(config(), before) << line;
    }
}

// A secret's value on the command line is refused before anything is read or written, with how to give it.
TEST_F(AdminCommandTest, SecretsOnTheCommandLineAreRefused) {
    ASSERT_EQ(newTask({}).exitCode, 0);
    const std::string before = config();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"/task", "new", "Database=" + folder.database(), "UserName=SYSDBA", "Password=abc"}, "Password"},
        {{"/task", "set", "1", "Password64=abc"}, "Password64"},
        {{"/task", "set", "1", "Zipped=1", "ZIPpass=abc"}, "ZIPpass"},
        {{"/task", "set", "1", "FTPpass=abc"}, "FTPpass"},
        {{"/task", "set", "1", "S3SecretKey=abc"}, "S3SecretKey"},
        {{"/task", "set", "1", "SFTPKeyPass=abc"}, "SFTPKeyPass"},
        {{"/task", "set", "1", "EMailError=1", "SMTPpass=abc"}, "SMTPpass"},
        {{"/task", "set", "1", "Password="}, "Password"},
        {{"/options", "set", "ProxyPass=abc"}, "ProxyPass"},
    };
    for (const auto& [args, key] : cases) {
        SCOPED_TRACE(key);
        const ProgramOutput out = folder.runWithInput(args, "typed\n");
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_TRUE(contains(out.err, "give " + key + "=- and type it (or pipe it) on standard input")) << out.err;
        EXPECT_EQ(config(), before);
    }
    // The same secrets from input are taken, scrambled as the manager stores them.
    ASSERT_EQ(folder
                  .runWithInput({"/task", "set", "1", "Zipped=1", "ZIPpass=-", "FTPpass=-", "S3SecretKey=-"},
                                "zip pass\nftp pass\ns3 secret\n")
                  .exitCode,
              0);
    EXPECT_EQ(stored(folder, "Task1", "ZIPpass64"), Scramble("zip pass", true));
    EXPECT_EQ(stored(folder, "Task1", "FTPpass64"), Scramble("ftp pass", true));
    EXPECT_EQ(stored(folder, "Task1", "S3SecretKey64"), Scramble("s3 secret", true));
    const auto keys = shownKeys(folder.run({"/task", "show", "1"}).out);
    EXPECT_EQ(keys.at("ZIPpass64"), "******");
    EXPECT_EQ(keys.at("FTPpass64"), "******");
    EXPECT_EQ(keys.at("S3SecretKey64"), "******");
    ASSERT_EQ(folder.runWithInput({"/options", "set", "ProxyPass=-"}, "proxy pass\n").exitCode, 0);
    EXPECT_EQ(stored(folder, "Options", "ProxyPass"), Scramble("proxy pass", true));
    EXPECT_EQ(shownKeys(folder.run({"/options", "show"}).out).at("ProxyPass"), "******");
    // A secret asked for with nothing on input is refused.
    const std::string now = config();
    const ProgramOutput empty = folder.runWithInput({"/task", "set", "1", "Password=-"}, "");
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "No password on standard input.\n");
    EXPECT_EQ(config(), now);
}

// Each check of the properties dialog, in its order and with its message; nothing is written.
TEST_F(AdminCommandTest, PropertiesChecksRefuseWithTheDialogsMessages) {
    struct Case {
        std::vector<std::string> settings;
        std::string message;
    };
    const std::string missing = folder.file("missing");
    const std::vector<Case> cases = {
        {{"Database="}, "Specify database to backup."},
        {{"Database=" + missing + "/sales.fdb"},
         "Database file not found. Is it a remote database ? Give /yes when it is."},
        {{"UserName="}, "Insert user name."},
        {{"UserName=", "UseISC_USER=1"}, "Environment variable ISC_USER is not set."},
        {{"Password=-"}, "Insert password."}, // an empty line on input
        {{"UseISC_PASSWORD=1"}, "Environment variable ISC_PASSWORD is not set."},
        {{"LocalFldr="}, "Insert backup folder."},
        {{"LocalFldr=" + missing}, "Backup folder not found."},
        {{"MirrorFldr=" + missing}, "Mirror backup folder not found."},
        {{"MirrorFldr=" + folder.backupFolder(1) + "/"}, "Backup and mirror backup must be different."},
        {{"Device=1", "DeviceName="}, "Insert storage device ID."},
        {{"FTPMirror1=1"}, "Insert FTP host."},
        {{"LogFile=1"}, "Insert log file name."},
        {{"LogFile=1", "LogFileName=" + missing + "/run.log"}, "Log file folder not found."},
        {{"LogFile=1", "LogFileName=" + folder.folder() + "/"}, "Insert log file name."},
        {{"EMailError=1"}, "Insert e-mail address."},
        {{"EMailError=1", "Address=admin@example.com"}, "Insert SMTP server."},
        {{"Monday=0", "Tuesday=0", "Wednesday=0", "Thursday=0", "Friday=0"}, "Select at least one day."},
        // Values the dialog's controls cannot hold.
        {{"Time=24"}, "Time takes a number from 0 to 23."},
        {{"Preserved=0"}, "Preserved takes a number from 1 to 365."},
        {{"Zipped=yes"}, "Zipped takes 1 or 0."},
        {{"Enabled=0"}, "Enabled is changed by /task enable N and /task disable N."},
        {{"Colour=red"}, "Unknown task key: Colour."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // An empty input line: the password row's empty password (the base settings' Password=- comes first).
        std::vector<std::string> args = {"/task", "new", "Database=" + folder.database(), "UserName=SYSDBA",
                                         "LocalFldr=" + folder.backupFolder(1)};
        const bool password = c.settings.front() != "Password=-" && c.settings.front() != "UseISC_PASSWORD=1";
        if (password)
            args.push_back("Password=-");
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const ProgramOutput out =
            folder.runWithInput(args, password ? "masterkey\n" : "\n", {"ISC_USER=", "ISC_PASSWORD="});
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_EQ(out.err, c.message + "\n");
        EXPECT_FALSE(stored(folder, "Task1", "Database")) << "nothing written";
    }
    // The question answered with /yes: the path is taken as a remote database's.
    const ProgramOutput remote = newTask({"Database=dbhost:/srv/sales.fdb"});
    EXPECT_EQ(remote.exitCode, 0) << remote.err;
    const ProgramOutput answered = newTask({"Database=" + missing + "/sales.fdb", "/yes"});
    EXPECT_EQ(answered.exitCode, 0) << answered.err;
    EXPECT_EQ(stored(folder, "Task2", "Database"), missing + "/sales.fdb");
}

// The options dialog's checks and values.
TEST_F(AdminCommandTest, OptionsChecksRefuseWithTheDialogsMessages) {
    const std::string before = config();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"GBAKFldr=" + folder.folder()}, "GBAK.EXE not found in the specified folder."},
        {{"GBAKFldr="}, "GBAK.EXE not found in the specified folder."},
        {{"ProxyType=10"}, "ProxyType takes a number from 0 to 9."},
        {{"Trace=2"}, "Trace takes 1 or 0."},
        {{"SenderName=a\nb"}, "SenderName: a value holds no line break."},
        {{"MetricsFile=quorvel.prom"}, "Metrics file must be a full path."},
        {{"MetricsFile=" + folder.folder() + "/missing/quorvel.prom"}, "Metrics file folder not found."},
    };
    for (const auto& [settings, message] : cases) {
        SCOPED_TRACE(message);
        std::vector<std::string> args = {"/options", "set"};
        args.insert(args.end(), settings.begin(), settings.end());
        const ProgramOutput out = folder.run(args);
        EXPECT_EQ(out.exitCode, 2);
        EXPECT_EQ(out.err, message + "\n");
        EXPECT_EQ(config(), before);
    }
    ASSERT_EQ(folder
                  .run({"/options", "set", "SenderEmail=backup@example.com", "ProxyUser=proxy",
                        "MetricsFile=" + folder.folder() + "/quorvel.prom"})
                  .exitCode,
              0);
    EXPECT_EQ(stored(folder, "Options", "GBAKFldr"), "/usr/bin");
    EXPECT_EQ(stored(folder, "Options", "MetricsFile"), folder.folder() + "/quorvel.prom");
    EXPECT_EQ(stored(folder, "Options", "ProxyUser"), Scramble("proxy", true));
    const auto keys = shownKeys(folder.run({"/options", "show"}).out);
    EXPECT_EQ(keys.at("SenderEmail"), "backup@example.com");
    EXPECT_EQ(keys.at("ProxyUser"), "proxy");
    EXPECT_EQ(keys.at("Trace"), "1");
}

// As root, a configuration another user may change is not written; root's own is.
TEST_F(AdminCommandTest, RootWritesOnlyRootsConfiguration) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the rule holds for programs running as root";
    ASSERT_EQ(newTask({}).exitCode, 0);
    const std::string path = folder.file("QUORMAN.CFG");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const std::string before = config();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/task", "set", "1", "Time=3"},
                                                 {"/task", "disable", "1"},
                                                 {"/task", "copy", "1"},
                                                 {"/task", "delete", "1"},
                                                 {"/options", "set", "Trace=0"}}) {
        const ProgramOutput out = folder.run(args);
        EXPECT_EQ(out.exitCode, 2) << args[1];
        EXPECT_EQ(out.err, "The configuration " + path + " is writable by user nobody: not changed as root.\n");
        EXPECT_EQ(config(), before);
    }
    EXPECT_EQ(folder.run({"/task", "show", "1"}).exitCode, 0) << "reading is not steering";
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_EQ(folder.run({"/task", "set", "1", "Time=3"}).exitCode, 0);
    EXPECT_EQ(stored(folder, "Task1", "Time"), "3");
}
