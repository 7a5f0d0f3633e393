/*
 * Tests the desktop autostart entry: the folder it goes in, the entry text with its quoted Exec
 * line, writing, replacing and removing it, and whether GLib can start the program from the
 * written file. ScopedEnvironment sets or unsets one variable for a scope, and TempDir gives each
 * test its own folder. The launch test runs a python3 script through GLib and waits for the
 * started shell script to write its own path.
 */
#include "ScopedEnvironment.h"
#include "TempDir.h"

#include "platform/AutostartEntry.h"
#include "platform/Process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Returns the permission bits of path, or zero when stat fails, so a missing file never equals an
// expected mode.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(AutostartEntryTest, FolderFromXdgConfigHomeOrHome) {
    struct Case {
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"/srv/config", "/home/ann", "/srv/config/autostart"},
        {std::nullopt, "/home/ann", "/home/ann/.config/autostart"},
        {"", "/home/ann", "/home/ann/.config/autostart"},
        {"relative/config", "/home/ann", "/home/ann/.config/autostart"}, // ignored, as the XDG rules ask
    };
    // XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; otherwise the folder is
    // HOME plus ".config/autostart".
    for (const Case& c : cases) {
        ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(AutostartFolder(), c.folder) << c.configHome.value_or("(unset)");
    }
}

TEST(AutostartEntryTest, EntryText) {
    const Result<std::string> text = AutostartEntryText("/opt/my apps/\"q\"/$x/a\\b/`c`/quorman");
    ASSERT_TRUE(text.ok()) << text.error();
    // The path in Exec is double-quoted, and each double quote, dollar sign, backquote and
    // backslash gets a backslash. Every backslash is then doubled for the string-value unescaping
    // the desktop entry format applies first. So a quote appears in the file as two backslashes
    // and the quote, and a backslash as four.
    EXPECT_EQ(*text, "[Desktop Entry]\nType=Application\nName=Quorman\nComment=Quorvel backup manager\n"
                     "Exec=\"/opt/my apps/\\\\\"q\\\\\"/\\\\$x/a\\\\\\\\b/\\\\`c\\\\`/quorman\"\n"
                     "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    // A line break, a byte that is not valid UTF-8 and a percent sign are refused, and the error
    // names the cause and repeats the path.
    EXPECT_FALSE(AutostartEntryText("/opt/line\nbreak/quorman").ok());
    EXPECT_FALSE(AutostartEntryText("/opt/\xe9/quorman").ok());
    EXPECT_EQ(AutostartEntryText("/opt/100%/quorman").error(),
              "The program's path cannot stand in an autostart entry (it holds a percent sign): /opt/100%/quorman");
}

// GLib, which desktops use to start autostart entries, reads each entry back and starts the program: a script that
// writes the path it was started under.
TEST(AutostartEntryTest, DesktopStartsTheProgramFromTheEntry) {
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no /usr/bin/python3 for GLib";
    TempDir dir;
    const std::string folder = dir.file("config/autostart");
    const std::string startedAs = dir.file("started-as");
    // Names with blanks, quotes, a backslash, a dollar sign, backquotes, shell separators and a
    // leading hash each check that the escaping survives GLib's parse.
    for (const std::string name :
         {"plain", "with blank", "say \"hi\"", "it's", "back\\slash", "$HOME", "`tick`", "a;b & c|d", "#x"}) {
        SCOPED_TRACE(name);
        const std::string program = dir.file(name) + "/quorman";
        fs::create_directories(dir.file(name));
        // The script writes "$0", the path it was started under, without a trailing newline, so
        // the file can be compared with program exactly.
        ASSERT_TRUE(writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + startedAs + "'\n"));
        fs::permissions(program, fs::perms::owner_all);
        fs::remove(startedAs);

        const Status written = WriteAutostartEntry(program, folder);
        ASSERT_TRUE(written.ok()) << written.error();
        LaunchRequest launch;
        launch.program = "/usr/bin/python3";
        // The script loads the entry through Gio.DesktopAppInfo and exits with 1 when loading or
        // launching fails.
        launch.arguments = {"python3", "-c",
                            "import gi, sys\ngi.require_version('Gio', '2.0')\nfrom gi.repository import Gio\n"
                            "app = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                            "sys.exit(0 if app and app.launch([], None) else 1)\n",
                            folder + "/quorman.desktop"};
        launch.output = ChildOutput::Capture;
        const BoundedResult launched = RunProcessWithin(launch, seconds(30));
        ASSERT_EQ(launched.exitStatus, 0) << launched.output;
        // GLib starts the program without waiting for it. The loop waits up to ten seconds for the
        // file, then pauses briefly so the write is finished before reading.
        for (auto deadline = steady_clock::now() + seconds(10);
             !fs::exists(startedAs) && steady_clock::now() < deadline;)
            std::this_thread::sleep_for(milliseconds(20));
        std::this_thread::sleep_for(milliseconds(50));
        EXPECT_EQ(readFile(startedAs), program);
    }
    // The created folders must be private to the owner, and the entry file readable and writable
    // by the owner only.
    EXPECT_EQ(modeOf(dir.file("config")), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/quorman.desktop"), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // After nine writes the folder may hold nothing but the entry itself.
    EXPECT_EQ(names, std::vector<std::string>{"quorman.desktop"}) << "a temporary file was left";
}

TEST(AutostartEntryTest, RemoveAndExists) {
    TempDir dir;
    const std::string folder = dir.file("autostart");
    EXPECT_FALSE(AutostartEntryExists(folder));
    EXPECT_TRUE(RemoveAutostartEntry(folder).ok()) << "nothing to remove is no error";
    ASSERT_TRUE(WriteAutostartEntry("/opt/quorvel/quorman", folder).ok());
    EXPECT_TRUE(AutostartEntryExists(folder));
    ASSERT_TRUE(WriteAutostartEntry("/opt/other/quorman", folder).ok());
    // A second write replaces the entry, with the new path in its Exec line.
    EXPECT_NE(readFile(folder + "/quorman.desktop").find("\nExec=\"/opt/other/quorman\"\n"), std::string::npos);
    EXPECT_TRUE(RemoveAutostartEntry(folder).ok());
    EXPECT_FALSE(AutostartEntryExists(folder));

    // A tab counts as a control character, so the entry is refused and no file is left.
    const Status refused = WriteAutostartEntry("/opt/tab\there/quorman", folder);
    EXPECT_EQ(
        refused.error(),
        "The program's path cannot stand in an autostart entry (it holds a control character): /opt/tab\there/quorman");
    EXPECT_FALSE(AutostartEntryExists(folder));
    ASSERT_TRUE(writeFile(dir.file("file"), ""));
    // A regular file standing where a parent folder is needed makes the write fail.
    EXPECT_FALSE(WriteAutostartEntry("/opt/quorvel/quorman", dir.file("file/autostart")).ok());
}

} // namespace
