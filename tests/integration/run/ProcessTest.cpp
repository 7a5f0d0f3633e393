/*
 * Tests the process launcher against real child processes: how a command line is split into words,
 * which errno comes back when a program cannot start, what the child sees once started (its own
 * process group, input, environment, nice value and I/O class), and how a ChildSlot ends a running
 * child's whole group and refuses every later start.
 */
#include "platform/Process.h"
#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Only program and arguments are set; every other LaunchRequest field keeps its default.
static LaunchRequest launchOf(const std::string& program, std::vector<std::string> arguments = {}) {
    LaunchRequest launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    return launch;
}

TEST(SplitCommandLine, BlanksSeparateAndDoubleQuotesGroup) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    // A quote inside a word joins with its neighbours ("a\"b c\"d" gives one word), empty quotes
    // give an empty word, and $, * and ; stay literal text.
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog   a\tb  ", {"prog", "a", "b"}},
        {"\"/opt/my tools/x\" \"a b\" c", {"/opt/my tools/x", "a b", "c"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\"b c\"d", {"ab cd"}},
        {"echo $HOME *;ls", {"echo", "$HOME", "*;ls"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.parts) << c.text;
}

TEST(RunAndWaitProcess, ReportsWhyAProgramCannotStart) {
    TempDir dir;
    writeFile(dir.file("not-executable"), "#!/bin/sh\n");
    ::chmod(dir.file("not-executable").c_str(), 0644);
    struct Case {
        std::string program;
        int error;
    };
    // A folder, like a file without execute bits, is expected to give EACCES, while a bare name
    // found nowhere gives ENOENT just like a missing path.
    const Case cases[] = {{dir.file("missing"), ENOENT},
                          {dir.file("not-executable"), EACCES},
                          {"no-such-program-in-path", ENOENT},
                          {dir.path(), EACCES}};
    for (const auto& c : cases) {
        ProcessResult result = RunAndWaitProcess(launchOf(c.program));
        EXPECT_FALSE(result.started) << c.program;
        EXPECT_EQ(result.error, c.error) << c.program;
    }
}

TEST(RunAndWaitProcess, ChildGetsOwnGroupNullInputEnvironmentAndPriority) {
    TempDir dir;
    std::string out = dir.file("out");
    LaunchRequest launch;
    launch.program = "/bin/sh";
    // The script writes pid, process group, nice value and ISC_PASSWORD on one line, then appends
    // the ionice report, so the stream below reads the first word of that report as the I/O class.
    launch.arguments = {"sh", "-c",
                        "cat; echo \"$$ $(ps -o pgid= -p $$) $(ps -o ni= -p $$) $ISC_PASSWORD\" > " + out +
                            "; ionice -p $$ >> " + out + "; exit 3"};
    // PATH is set explicitly so that ps and ionice are found, and ISC_PASSWORD shows the given
    // variables reach the child.
    launch.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "ISC_PASSWORD=secret"};
    launch.niceValue = 19;
    launch.idleIoClass = true;

    ProcessResult result = RunAndWaitProcess(launch); // "cat" ends at once only with /dev/null as input

    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 3);
    std::istringstream fields(readFile(out));
    std::string pid, group, nice, password, ioClass;
    fields >> pid >> group >> nice >> password >> ioClass;
    // A pid equal to its process group id means the child leads a group of its own.
    EXPECT_EQ(pid, group);
    EXPECT_EQ(nice, "19");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(ioClass, "idle");
}

TEST(RunAndWaitProcess, SlotEndsTheWholeGroupAndRefusesLaterStarts) {
    ChildSlot slot;
    ProcessResult result;
    std::thread waiter([&] {
        result = RunAndWaitProcess(launchOf("/bin/sh", {"sh", "-c", "sleep 60; sleep 60"}), &slot);
    });
    // The pause lets the shell start and fork its first sleep before the slot is asked to end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The shell waits on a child sleep, so the run ends promptly only if that sleep is signalled
    // too, not just the shell.
    slot.terminate(SIGTERM);
    waiter.join();

    EXPECT_TRUE(result.started);
    // A child killed by a signal is reported as 128 plus the signal number.
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    // A slot that has been terminated stays so: the next launch through it does not start and
    // reports ECANCELED.
    ProcessResult later = RunAndWaitProcess(launchOf("/bin/true"), &slot);
    EXPECT_FALSE(later.started);
    EXPECT_EQ(later.error, ECANCELED);
}
