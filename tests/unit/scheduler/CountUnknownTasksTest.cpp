#include "TempDir.h"
#include "core/RunStatusFile.h"
#include "scheduler/TaskStatus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

using namespace std::chrono;

namespace {

TaskEntry enabledTask(int number, bool enabled = true) {
    TaskEntry entry{std::to_string(number), {}};
    entry.task.Enabled = enabled;
    return entry;
}

} // namespace

// Only an enabled task with neither a run nor a first-seen moment gets one, a restore alone making no difference;
// a file that already knows every enabled task is not written again.
TEST(CountUnknownTasksTest, GivesTheMomentOnlyToEnabledTasksTheFileDoesNotKnow) {
    TempDir dir;
    const RunStatusFile file(dir.file("QUORVEL.STATUS"));
    const TimePoint earlier = time_point_cast<seconds>(system_clock::now()) - hours(48);
    RunStatusRecord run;
    run.started = earlier;
    run.ended = earlier + seconds(30);
    run.result = RunResult::OK;
    ASSERT_TRUE(file.record(1, run));
    ASSERT_TRUE(file.countFrom(2, earlier, false));
    ASSERT_TRUE(file.recordRestore(5, {earlier, "OK", "/srv/db/restored.fdb"}));
    const TaskList tasks = {enabledTask(1), enabledTask(2), enabledTask(3), enabledTask(4, false), enabledTask(5)};

    const TimePoint now = earlier + hours(48);
    const Result<std::vector<int>> counted = CountUnknownTasks(tasks, file, now);
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(*counted, (std::vector<int>{3, 5}));
    const std::map<int, TimePoint> since = file.readSince();
    EXPECT_EQ(since, (std::map<int, TimePoint>{{2, earlier}, {3, now}, {5, now}}));
    EXPECT_EQ(file.readRestores().count(5), 1u);

    struct stat before {};
    ASSERT_EQ(::stat(dir.file("QUORVEL.STATUS").c_str(), &before), 0);
    const Result<std::vector<int>> again = CountUnknownTasks(tasks, file, now + hours(1));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->empty());
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("QUORVEL.STATUS").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // replaced files get a new inode
}
