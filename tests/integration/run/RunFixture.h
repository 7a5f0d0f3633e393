#pragma once

#include "Firebird.h"
#include "TempDir.h"
#include "core/Clock.h"
#include "core/SchedulerOptions.h"
#include "core/Task.h"
#include "engine/run/Runner.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

// A program folder of its own with a real database (table T1 with Rows rows), a backup folder and a run log,
// and tasks that back it up with the real gbak.
class RunFixture : public ::testing::Test {
protected:
    static constexpr int Rows = 3;
    static constexpr int TaskNumber = 7;

    void SetUp() override;
    void TearDown() override;

    // Plain set of one slot (sales_7.001), run log with the verbose switch, trace on.
    TGBAKTask fileTask() const;
    // Runs the task with opts and waits for its end.
    RunOutcome run(const TGBAKTask& task, bool scheduled = false);

    std::string slot() const { return backups + "/sales_7.001"; }
    std::string errorLog() const { return readFile(dir.file("Error_7.log")); }
    std::string trace() const { return readFile(dir.file("Trace.log")); }

    TempDir dir;
    SchedulerOptions opts; // GBAKFldr /usr/bin, Trace on
    std::string database;
    std::string backups;
    std::string runLog;
};

// Joined error lines, for failure messages.
std::string joined(const std::vector<std::string>& lines);

// The permission bits of a file (setuid, setgid and sticky included); 0 when it cannot be read.
mode_t modeOf(const std::string& path);
