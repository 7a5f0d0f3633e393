/*
 * Tests how BackgroundProcess and RunProcessWithin run a program through /bin/sh, gather its
 * output and exit status, and end it. Standard output and standard error are captured into one
 * string in the order written, and Discard leaves that string empty. A time bound or terminate()
 * ends the program, which is then reported as 128 plus the signal. A program that cannot be found
 * reports started as false, with its errno.
 */
#include "platform/Process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono;

namespace {

LaunchRequest programOnly(const std::string& program) {
    LaunchRequest launch;
    launch.program = program;
    return launch;
}

// The script runs through sh -c; "sh" is the name the shell gets as its own, so the script is the
// third argument.
LaunchRequest shell(const std::string& script, ChildOutput output = ChildOutput::Capture) {
    LaunchRequest launch;
    launch.program = "/bin/sh";
    launch.arguments = {"sh", "-c", script};
    launch.output = output;
    return launch;
}

TEST(BackgroundProcessTest, CapturesOutputAndErrorAndExitCode) {
    // More than a pipe holds, so the program blocks until the wait reads.
    BackgroundProcess process(shell("head -c 200000 /dev/zero | tr '\\0' x; echo; echo problem >&2; exit 3"));
    ASSERT_TRUE(process.started());
    EXPECT_TRUE(process.waitFor(seconds(30)));
    EXPECT_EQ(process.exitStatus(), 3);
    EXPECT_EQ(process.output(), std::string(200000, 'x') + "\nproblem\n");

    const BoundedResult discarded = RunProcessWithin(shell("echo lost; exit 0", ChildOutput::Discard), seconds(30));
    EXPECT_TRUE(discarded.started);
    EXPECT_EQ(discarded.exitStatus, 0);
    EXPECT_EQ(discarded.output, "");
}

TEST(BackgroundProcessTest, BoundEndsTheWholeGroup) {
    const auto start = steady_clock::now();
    // The shell prints its background sleeper's pid and then waits for it. Only killing the whole
    // process group ends both within the 500 ms bound, and the pid read back below checks the
    // sleeper too.
    const BoundedResult result = RunProcessWithin(shell("sleep 60 & echo $! ; wait"), milliseconds(500));
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
    const pid_t sleeper = std::stoi(result.output);
    // Ended with its parent's group; the reaper of orphans may take a moment to collect it.
    for (auto deadline = steady_clock::now() + seconds(5); ::kill(sleeper, 0) == 0 && steady_clock::now() < deadline;)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_NE(::kill(sleeper, 0), 0) << "the program's child still runs";

    BackgroundProcess running(shell("sleep 60"));
    // waitFor gives false when its time runs out while the program still runs.
    EXPECT_FALSE(running.waitFor(milliseconds(100)));
    running.terminate(SIGTERM);
    EXPECT_TRUE(running.waitFor(seconds(10)));
    EXPECT_EQ(running.exitStatus(), 128 + SIGTERM);

    const BoundedResult missing = RunProcessWithin(programOnly("/nonexistent/program"), seconds(5));
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, ENOENT);
}

} // namespace
