#include "ServiceFixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The tests of a due task run the test build on a clock at the start of a minute: the minute the task is due in is
// still the current one when /pass looks.
TEST(PassCommandTest, DueTaskIsBackedUp) {
    ServiceFolder folder(true);
    const ServiceClock clock(5);
    folder.useClock(clock);
    const LocalMinute now = clock.minute();
    folder.writeConfiguration({{3, folder.task(3, now.hour, now.minute)}}, "/usr/bin");
    const ProgramOutput output = folder.run({"/pass"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::vector<std::string> backups = filesIn(folder.backupFolder(3));
    ASSERT_EQ(backups.size(), 1u);
    const std::string restored = folder.file("restored.fdb");
    ASSERT_TRUE(firebird::restoreBackup(folder.backupFolder(3) + "/" + backups[0], restored));
    EXPECT_EQ(firebird::countRows(restored), 5);
    EXPECT_TRUE(contains(folder.traceMessages(), "Trying to execute task #3."));
}

// The test build's clock setting means nothing to quorsvc itself: on the product, a task due in the minute that
// clock shows is not due; the test build on the same setting backs it up.
TEST(PassCommandTest, OnlyTheTestBuildTakesTheTestClock) {
    const ServiceClock clock(5, 30);
    for (const bool testBuild : {false, true}) {
        SCOPED_TRACE(testBuild ? "test build" : "quorsvc");
        ServiceFolder folder(testBuild);
        folder.useClock(clock);
        folder.writeConfiguration({{3, folder.task(3, clock.minute().hour, clock.minute().minute)}}, "/usr/bin");
        const ProgramOutput output = folder.run({"/pass"});
        EXPECT_EQ(output.exitCode, 0) << output.err;
        EXPECT_EQ(filesIn(folder.backupFolder(3)).size(), testBuild ? 1u : 0u);
        EXPECT_EQ(contains(folder.traceMessages(), "Trying to execute task #3."), testBuild);
    }
}

// A task counts its due minutes from the moment a scheduler or the shell first had it enabled, as one the manager
// makes does: a hand-written task from the first pass that sees it, a task copied or enabled with /task from then.
// A due minute that then passes without a run is a missed backup for /status.
TEST(PassCommandTest, TasksCountTheirDueMinutesFromWhenTheyWereFirstHadEnabled) {
    ServiceFolder folder(true);
    const ServiceClock clock(5);
    folder.useClock(clock);
    const LocalMinute next = clock.minute(1);
    folder.writeConfiguration(
        {{1, folder.task(1, next.hour, next.minute)}, {3, folder.task(3, next.hour, next.minute)}}, "/usr/bin");
    ASSERT_EQ(folder.run({"/task", "disable", "3"}).exitCode, 0);
    ASSERT_EQ(folder.run({"/pass"}).exitCode, 0);
    const ProgramOutput copied = folder.run({"/task", "copy", "1"});
    ASSERT_EQ(copied.out, "4\n") << copied.err; // the next number after the highest
    ASSERT_EQ(folder.run({"/task", "enable", "3"}).exitCode, 0);

    folder.useClock(ServiceClock(5, 8)); // a due backup is missed once five minutes passed without its start
    const ProgramOutput status = folder.run({"/status"});

    EXPECT_EQ(status.exitCode, 1) << status.out;
    for (const char* task : {"#1 enabled", "#3 enabled", "#4 enabled"}) {
        const size_t line = status.out.find(task);
        ASSERT_NE(line, std::string::npos) << task << "\n" << status.out;
        const std::string text = status.out.substr(line, status.out.find('\n', line) - line);
        EXPECT_NE(text.find(" MISSED "), std::string::npos) << text << "\n" << readFile(folder.file("QUORVEL.STATUS"));
    }
}

TEST(PassCommandTest, TaskOfAnotherMinuteIsNotStarted) {
    ServiceFolder folder;
    const LocalMinute later = MinutesFromNow(2);
    folder.writeConfiguration({{3, folder.task(3, later.hour, later.minute)}}, "/usr/bin");
    const ProgramOutput output = folder.run({"/PASS"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_TRUE(filesIn(folder.backupFolder(3)).empty());
    EXPECT_EQ(folder.traceMessages(), std::vector<std::string>{"Checking for tasks to be executed."});
}

// A scheduled run on a day the task does not plan touches nothing: no backup, the old run log stays, no error.
TEST(PassCommandTest, UnselectedDayTracesAndDoesNothingElse) {
    ServiceFolder folder(true);
    const ServiceClock clock(5);
    folder.useClock(clock);
    const LocalMinute now = clock.minute();
    TGBAKTask task = folder.task(3, now.hour, now.minute);
    bool* days[] = {&task.Sunday,   &task.Monday, &task.Tuesday, &task.Wednesday,
                    &task.Thursday, &task.Friday, &task.Saturday};
    *days[now.weekday] = false;
    task.LogFile = true;
    task.LogFileName = folder.file("run3.log");
    ASSERT_TRUE(writeFile(task.LogFileName, "previous run log\n"));
    folder.writeConfiguration({{3, task}}, "/usr/bin");

    const ProgramOutput output = folder.run({"/pass"});
    EXPECT_EQ(output.exitCode, 0) << output.err;
    EXPECT_TRUE(filesIn(folder.backupFolder(3)).empty());
    EXPECT_EQ(readFile(task.LogFileName), "previous run log\n");
    EXPECT_FALSE(fileExists(folder.file("Error_3.log")));
    EXPECT_EQ(folder.traceMessages(), (std::vector<std::string>{"Checking for tasks to be executed.",
                                                                "Trying to execute task #3.", "Day not selected."}));
}

TEST(PassCommandTest, RunWithErrorsGivesExitCodeOne) {
    ServiceFolder folder(true);
    const ServiceClock clock(5);
    folder.useClock(clock);
    const LocalMinute now = clock.minute();
    TGBAKTask good = folder.task(1, now.hour, now.minute);
    TGBAKTask missing = folder.task(2, now.hour, now.minute);
    missing.Database = folder.file("missing.fdb");
    folder.writeConfiguration({{1, good}, {2, missing}}, "/usr/bin");
    const ProgramOutput output = folder.run({"/pass"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(filesIn(folder.backupFolder(1)).size(), 1u);
    EXPECT_TRUE(filesIn(folder.backupFolder(2)).empty());
    EXPECT_NE(readFile(folder.file("Error_2.log")).find("Rename step: Temporary backup file not found."),
              std::string::npos);
    EXPECT_NE(output.err.find("Rename step:"), std::string::npos) << output.err;
}

TEST(PassCommandTest, TraceDatesFollowLcTime) {
    ServiceFolder folder;
    const LocalMinute later = MinutesFromNow(2);
    folder.writeConfiguration({{3, folder.task(3, later.hour, later.minute)}}, "/usr/bin");
    const ProgramOutput output = folder.run({"/pass"}, {"LC_ALL=", "LC_TIME=de_DE.UTF-8"}); // see scripts/setup
    EXPECT_EQ(output.exitCode, 0) << output.err;
    const std::string trace = readFile(folder.file("Trace.log"));
    // dd.mm.yyyy, and the time unless it is exactly midnight
    const std::regex german(R"(\d\d\.\d\d\.\d{4}( \d\d:\d\d:\d\d)? -> Checking for tasks to be executed\.\n)");
    EXPECT_TRUE(std::regex_match(trace, german)) << trace;
}

TEST(PassCommandTest, WrongArgumentsGiveExitCodeTwo) {
    ServiceFolder folder;
    const ProgramOutput output = folder.run({"/pass", "now"});
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.out, "");
    EXPECT_NE(output.err.find("Usage: quorsvc /pass"), std::string::npos);
}

} // namespace
