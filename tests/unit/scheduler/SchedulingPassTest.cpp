/*
 * Tests one scheduling pass and the texts around it. Given a shared snapshot of the task list and
 * a local hour and minute, RunSchedulingPass calls back, in list order, for each enabled task
 * whose Time and Minute match. The callback receives the parsed section number and the task
 * record. pass() wraps a list in a fresh snapshot and collects what was started. Traces go to
 * Trace.log in the program folder that the fixture sets and clears.
 */
#include "TraceLog.h"

#include "core/ProgramFolder.h"
#include "scheduler/SchedulingPass.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TaskEntry makeTask(const std::string& number, int time, int minute, bool enabled = true) {
    // The database path carries the section number, so started tasks can be told apart.
    TaskEntry entry;
    entry.number = number;
    entry.task.Database = "/data/db" + number + ".fdb";
    entry.task.Time = time;
    entry.task.Minute = minute;
    entry.task.Enabled = enabled;
    return entry;
}

struct Started {
    int number;
    std::string database;
    bool operator==(const Started&) const = default;
};

class SchedulingPassTest : public ::testing::Test {
protected:
    void SetUp() override { setProgramFolder(m_dir.path()); }
    void TearDown() override { setProgramFolder(""); }

    std::vector<Started> pass(const TaskList& tasks, int hour, int minute, bool trace = true) {
        std::vector<Started> started;
        RunSchedulingPass(std::make_shared<const TaskList>(tasks), hour, minute, TraceContext{trace},
                          [&](int number, const TGBAKTask& task) {
                              started.push_back({number, task.Database});
                          });
        return started;
    }

    std::vector<std::string> traces() const { return TraceMessages(m_dir.file("Trace.log")); }

    TempDir m_dir;
};

TEST(SchedulerTextTest, TimeAndDueTexts) {
    // Only the minute is padded to two digits; the hour is not.
    EXPECT_EQ(TimeText(9, 5), "9.05");
    EXPECT_EQ(TimeText(22, 30), "22.30");
    EXPECT_EQ(TimeText(0, 0), "0.00");
    EXPECT_EQ(DueText(makeTask("1", 9, 5).task), "9.05");
    EXPECT_EQ(DueText(makeTask("1", 24, 0).task), "24.00");
    // Out-of-range values are printed as stored: minute 100 gives "7.100" and -5 gives "7.-5".
    EXPECT_EQ(DueText(makeTask("1", 7, 100).task), "7.100");
    EXPECT_EQ(DueText(makeTask("1", 7, 10).task), "7.10");
    EXPECT_EQ(DueText(makeTask("1", 7, -5).task), "7.-5");
}

// One text per number: the section, the lock file, the error log and "/run N" name the same task.
TEST(SchedulerTextTest, TaskNumbers) {
    EXPECT_EQ(ParseTaskNumber("7"), 7);
    EXPECT_EQ(ParseTaskNumber("0"), 0);
    EXPECT_EQ(ParseTaskNumber("2147483647"), 2147483647);
    // Rejected: empty input, surrounding or trailing characters, signs, leading zeros, values
    // above 2147483647, decimals, hex and non-ASCII bytes.
    for (const std::string bad : {"", "7a", " 7", "7 ", "+7", "-3", "-0", "0012", "00", "abc", "2147483648",
                                  "99999999999", "1.5", "0x10", "\xD9\xA3"})
        EXPECT_FALSE(ParseTaskNumber(bad).has_value()) << '"' << bad << '"';
}

// Every minute of a day at which a task is started, as time texts.
TEST_F(SchedulingPassTest, EachTaskIsDueInExactlyItsOwnMinute) {
    struct Case {
        int time;
        int minute;
        std::vector<std::string> due;
    };
    // Only Time 0 to 23 with Minute 0 to 59 is ever due; 24.00, 12.60, -1.00 and 5.-5 match no
    // minute of the day.
    const std::vector<Case> cases = {
        {0, 0, {"0.00"}}, {23, 59, {"23.59"}}, {9, 5, {"9.05"}}, {24, 0, {}}, {12, 60, {}}, {-1, 0, {}}, {5, -5, {}},
    };
    for (const Case& c : cases) {
        const TaskList tasks = {makeTask("1", c.time, c.minute)};
        std::vector<std::string> due;
        // Sweeps all 1440 minutes with tracing off, so the log stays empty.
        for (int hour = 0; hour < 24; ++hour)
            for (int minute = 0; minute < 60; ++minute)
                if (!pass(tasks, hour, minute, false).empty())
                    due.push_back(TimeText(hour, minute));
        EXPECT_EQ(due, c.due) << "Time " << c.time << " Minute " << c.minute;
    }
}

TEST_F(SchedulingPassTest, DueTasksStartInFileOrderWithTheirRecords) {
    // Three tasks at 22.00 and one at 21.59. The due ones start as 12, 5, 1, which is list order
    // rather than numeric order.
    const TaskList tasks = {makeTask("12", 22, 0), makeTask("3", 21, 59), makeTask("5", 22, 0), makeTask("1", 22, 0)};
    const std::vector<Started> expected = {{12, "/data/db12.fdb"}, {5, "/data/db5.fdb"}, {1, "/data/db1.fdb"}};
    EXPECT_EQ(pass(tasks, 22, 0), expected);
    // Each task in the list traces one check line, and each due one adds a line saying it is
    // tried.
    EXPECT_EQ(traces(), (std::vector<std::string>{"Checking for tasks to be executed.", "Trying to execute task #12.",
                                                  "Checking for tasks to be executed.",
                                                  "Checking for tasks to be executed.", "Trying to execute task #5.",
                                                  "Checking for tasks to be executed.", "Trying to execute task #1."}));
}

TEST_F(SchedulingPassTest, DisabledTaskIsTracedButNotStarted) {
    // A due but disabled task gets its check line and no start.
    EXPECT_TRUE(pass({makeTask("4", 6, 30, false)}, 6, 30).empty());
    EXPECT_EQ(traces(), std::vector<std::string>{"Checking for tasks to be executed."});
}

TEST_F(SchedulingPassTest, PassWithoutTasksWritesNothing) {
    // An empty list writes no line, so Trace.log is never created.
    EXPECT_TRUE(pass({}, 6, 30).empty());
    EXPECT_FALSE(fileExists(m_dir.file("Trace.log")));
}

TEST_F(SchedulingPassTest, TraceOffWritesNothing) {
    EXPECT_EQ(pass({makeTask("4", 6, 30)}, 6, 30, false).size(), 1u);
    EXPECT_FALSE(fileExists(m_dir.file("Trace.log")));
}

TEST_F(SchedulingPassTest, NonIntegerSectionIsSkippedAndTheOthersStillRun) {
    // Each bad number is due at the same minute, traced once with the rule and skipped. The valid
    // tasks before and after still start, and task 9 is traced last.
    const std::vector<std::string> bad = {"7a", "", "-1", "01", "+4"};
    TaskList tasks = {makeTask("2", 8, 15)};
    for (const std::string& number : bad)
        tasks.push_back(makeTask(number, 8, 15));
    tasks.push_back(makeTask("9", 8, 15));
    const std::vector<Started> expected = {{2, "/data/db2.fdb"}, {9, "/data/db9.fdb"}};
    EXPECT_EQ(pass(tasks, 8, 15), expected);
    const std::vector<std::string> lines = traces();
    for (const std::string& number : bad) {
        const std::string line = "Can't execute task #" + number +
                                 ". A task number has digits only (0 to 2147483647), without sign, blanks or leading "
                                 "zero.";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << number;
    }
    EXPECT_EQ(lines.back(), "Trying to execute task #9.");
}

TEST_F(SchedulingPassTest, NonIntegerSectionIsNotTracedWhenNotDue) {
    // An invalid number is only reported when its task is due; at 8.16 only the check line
    // appears.
    EXPECT_TRUE(pass({makeTask("x", 8, 15)}, 8, 16).empty());
    EXPECT_EQ(traces(), std::vector<std::string>{"Checking for tasks to be executed."});
}

TEST_F(SchedulingPassTest, SnapshotOutlivesTheHostsList) {
    // The host drops and rebuilds its list while the pass runs; the pass keeps working on its snapshot.
    auto hostList = std::make_shared<const TaskList>(TaskList{makeTask("1", 3, 0), makeTask("2", 3, 0)});
    TaskSnapshot snapshot = hostList;
    std::vector<Started> started;
    // The callback drops both the host's pointer and the caller's snapshot. The second task must
    // still start with its record, so the pass has to keep the list alive through its own
    // reference.
    RunSchedulingPass(snapshot, 3, 0, TraceContext{}, [&](int number, const TGBAKTask& task) {
        hostList = std::make_shared<const TaskList>();
        snapshot.reset();
        started.push_back({number, task.Database});
    });
    EXPECT_EQ(started, (std::vector<Started>{{1, "/data/db1.fdb"}, {2, "/data/db2.fdb"}}));
}

} // namespace
