/*
 * Tests how backup file names are made for a task: the base name taken from the database path, the
 * suffix of the smart daily, weekly and monthly set, the unlimited timestamped set, the plain
 * numbered set, and the parse of an existing name back into its slot. Smart and MondayToFriday
 * build tasks and call SmartSetSuffix at a fixed evening hour. The PlainSet fixture creates a real
 * temporary folder and fills it with backup files whose modification times it sets, and
 * PlainSetSuffix must choose the slot from what it finds there.
 */
#include "engine/gbak/BackupNaming.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Builds a smart-set task with the five weekdays selected and the weekend days left at their
// defaults.
TGBAKTask MondayToFriday() {
    TGBAKTask task;
    task.Smart = true;
    task.Monday = task.Tuesday = task.Wednesday = task.Thursday = task.Friday = true;
    return task;
}

// Runs SmartSetSuffix for the given day at 22:05 local time; firstDay selects the first-day option
// and twelve selects the twelve-month variant.
std::string Smart(const TGBAKTask& task, int year, int month, int day, bool firstDay, bool twelve = false) {
    return SmartSetSuffix(task, toLocal(fromLocal(year, month, day, 22, 5)), firstDay, twelve);
}

TEST(BackupNaming, BaseNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Data\\Sales.FDB", "Sales"},     {"srv:/data/sales.fdb", "sales"}, {"srv:employee", "employee"},
        {"C:\\Data\\a.fdb.old.fdb", "a.old"}, {"/var/db/Sales.fdb", "Sales"},   {"employee", "employee"},
        {"localhost:/srv/x.y/db", "db"},
    };
    // Base names drop everything up to the last slash, backslash or colon and remove every ".fdb"
    // in any letter case, so "a.fdb.old.fdb" keeps "a.old". Dots in a folder name such as "x.y"
    // never reach the result.
    for (const auto& [database, base] : cases)
        EXPECT_EQ(BackupBaseName(database), base) << database;
}

TEST(BackupNaming, SmartSetMarch2011) {
    // March 1, 2011 is a Tuesday, April 1 a Friday.
    struct Case {
        int day;
        bool firstDay;
        const char* suffix;
    };
    const Case cases[] = {
        {1, false, ".DL2"}, {30, false, ".DL3"}, {31, false, ".MT3"}, {4, false, ".WK1"}, {25, false, ".WK4"},
        {1, true, ".MT3"},  {2, true, ".DL3"},   {4, true, ".WK0"},   {11, true, ".WK1"},
    };
    // Traced by the next selected day: the 1st is a Tuesday followed by a selected day in the same
    // week, so it is daily with weekday number 2. The 31st is followed by a selected day in the
    // next month, so it is monthly with month number 3. The 4th is a Friday followed by Monday the
    // 7th, and 7 / 7 gives week 1.
    for (const auto& c : cases)
        EXPECT_EQ(Smart(MondayToFriday(), 2011, 3, c.day, c.firstDay), c.suffix)
            << "March " << c.day << (c.firstDay ? " first day" : " last day");
}

TEST(BackupNaming, SmartSetMonthlySlots) {
    // Friday 30 September 2011 is the month's last selected day.
    EXPECT_EQ(Smart(MondayToFriday(), 2011, 9, 30, false, false), ".MT3");
    // The expected suffixes fold months into six slots unless twelve is set: September gives 3,
    // June and December give 6, while twelve keeps 9 and 12.
    EXPECT_EQ(Smart(MondayToFriday(), 2011, 9, 30, false, true), ".MT9");
    // Thursday 1 September with the first-day option.
    EXPECT_EQ(Smart(MondayToFriday(), 2011, 9, 1, true, false), ".MT3");
    EXPECT_EQ(Smart(MondayToFriday(), 2011, 6, 30, false, false), ".MT6");
    EXPECT_EQ(Smart(MondayToFriday(), 2011, 12, 30, false, false), ".MT6");
    EXPECT_EQ(Smart(MondayToFriday(), 2011, 12, 30, false, true), ".MT12");
}

TEST(BackupNaming, SmartSetMondayOnlyNeverDaily) {
    TGBAKTask task;
    task.Smart = true;
    task.Monday = true;
    // Week numbers come from the neighbouring selected day. In last-day mode it is the next one,
    // 14 / 7 = 2. In first-day mode it is the previous one, 7 / 7 = 1.
    EXPECT_EQ(Smart(task, 2011, 3, 7, false), ".WK2");  // next Monday is the 14th
    EXPECT_EQ(Smart(task, 2011, 3, 21, false), ".WK4"); // the 28th
    EXPECT_EQ(Smart(task, 2011, 3, 28, false), ".MT3"); // April comes first
    EXPECT_EQ(Smart(task, 2011, 3, 14, true), ".WK1");  // previous Monday is the 7th
    EXPECT_EQ(Smart(task, 2011, 3, 7, true), ".MT3");
    // Rounded, not truncated: 13 / 7 gives 2, 6 / 7 gives 1 (June 2011 Mondays: 6, 13, 20, 27).
    EXPECT_EQ(Smart(task, 2011, 6, 6, false), ".WK2");
    EXPECT_EQ(Smart(task, 2011, 6, 13, true), ".WK1");
}

TEST(BackupNaming, SmartSetWithoutDaysIsAlwaysMonthly) {
    TGBAKTask task;
    task.Smart = true;
    // A smart task with no day selected gets the monthly suffix on every day and with either
    // option.
    for (int day : {1, 15, 31})
        for (bool firstDay : {false, true})
            EXPECT_EQ(Smart(task, 2011, 3, day, firstDay), ".MT3") << day << firstDay;
    // August gives 2 under the six-slot folding.
    EXPECT_EQ(Smart(task, 2011, 8, 15, false), ".MT2");
}

TEST(BackupNaming, SundayRunIsNeverDaily) {
    TGBAKTask task = MondayToFriday();
    task.Sunday = true;
    // Sunday 13 March 2011; Monday 14 is selected.
    EXPECT_EQ(Smart(task, 2011, 3, 13, false), ".WK2");
    // Saturday 12 March with Sunday selected: daily.
    task.Saturday = true;
    // With both weekend days selected, Saturday is followed by Sunday in the same week, so it is
    // daily with weekday number 6. Sunday, followed by Monday, was weekly just above.
    EXPECT_EQ(Smart(task, 2011, 3, 12, false), ".DL6");
}

TEST(BackupNaming, FullNamesByPlan) {
    TGBAKTask task = MondayToFriday();
    task.Database = "C:\\Data\\Sales.FDB";
    task.LocalFldr = "/backup";
    const TimePoint when = fromLocal(2011, 3, 4, 22, 5);
    // The smart plan joins folder, base name, underscore, task number and suffix, giving
    // "/backup/Sales_7.WK1".
    EXPECT_EQ(MakeBackupFileName(task, 7, {}, when), "/backup/Sales_7.WK1");
    task.Smart = false;
    task.UnlimitedPlainSet = true;
    // The unlimited plan appends the run time as _YYYY-MM-DD_HH-MM plus ".gbk"; seconds are
    // dropped, and single-digit hours and minutes are zero-padded.
    EXPECT_EQ(MakeBackupFileName(task, 7, {}, when), "/backup/Sales_7_2011-03-04_22-05.gbk");
    EXPECT_EQ(UnlimitedSetSuffix(fromLocal(2011, 12, 31, 9, 7, 59)), "_2011-12-31_09-07.gbk");
    task.UnlimitedPlainSet = false;
    task.Preserved = 3;
    task.LocalFldr = "/nonexistent-quorvel-folder/";
    // The plain plan joins folder and name with a slash as given, so a trailing slash appears
    // twice. A folder that does not exist simply yields the first slot.
    EXPECT_EQ(MakeBackupFileName(task, 7, {}, when), "/nonexistent-quorvel-folder//Sales_7.001");
}

// Gives each test its own folder from mkdtemp, which fills in the six X characters in place, and a
// plain-set task keeping three slots of database "/data/Sales.fdb".
class PlainSet : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-plain-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        task.Database = "/data/Sales.fdb";
        task.LocalFldr = m_folder;
        task.Preserved = 3;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Writes a small backup file and sets both its access and modification time to modified at
    // whole-second precision, so the choice by age is deterministic.
    void Backup(const std::string& name, TimePoint modified) {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path) << "backup";
        const timespec times[2] = {{std::chrono::system_clock::to_time_t(modified), 0},
                                   {std::chrono::system_clock::to_time_t(modified), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    TGBAKTask task;
    std::string m_folder;
};

TEST_F(PlainSet, EmptyFolderStartsWithFirstSlot) {
    EXPECT_EQ(PlainSetSuffix(task, 7), ".001");
}

TEST_F(PlainSet, MissingSlotFilledFirst) {
    Backup("Sales_7.001", fromLocal(2011, 3, 1));
    Backup("Sales_7.003", fromLocal(2011, 2, 1));
    // Slot 2 is absent among the three preserved slots, so it is taken even though slot 3 holds an
    // older file.
    EXPECT_EQ(PlainSetSuffix(task, 7), ".002");
}

TEST_F(PlainSet, OldestSlotReplacedWhenAllExist) {
    Backup("Sales_7.001", fromLocal(2011, 3, 1));
    Backup("Sales_7.002", fromLocal(2011, 3, 2));
    Backup("Sales_7.003", fromLocal(2011, 2, 1));
    // With every slot present the oldest file loses, which is slot 3 first. Once slot 3 is
    // rewritten with the newest time, slot 1 becomes the oldest.
    EXPECT_EQ(PlainSetSuffix(task, 7), ".003");
    Backup("Sales_7.003", fromLocal(2011, 3, 3));
    EXPECT_EQ(PlainSetSuffix(task, 7), ".001");
}

TEST_F(PlainSet, EqualTimesTakeTheLowerSlot) {
    for (const char* name : {"Sales_7.001", "Sales_7.002", "Sales_7.003"})
        Backup(name, fromLocal(2011, 3, 1));
    // Equal modification times are broken in favour of the lower slot number.
    EXPECT_EQ(PlainSetSuffix(task, 7), ".001");
}

TEST_F(PlainSet, OtherTasksAndSlotsBeyondPreservedAreIgnored) {
    Backup("Sales_7.001", fromLocal(2011, 3, 1));
    Backup("Sales_8.002", fromLocal(2011, 3, 1));
    Backup("Sales_7.004", fromLocal(2010, 1, 1));
    // Task 8's file and slot 4, past Preserved = 3, are not counted, so slot 2 is the first
    // missing one.
    EXPECT_EQ(PlainSetSuffix(task, 7), ".002");
}

TEST_F(PlainSet, ZippedTaskLooksAtArchives) {
    task.Zipped = true;
    Backup("Sales_7.001.zip", fromLocal(2011, 3, 1));
    Backup("Sales_7.002", fromLocal(2011, 3, 1)); // an unzipped leftover does not occupy the slot
    // For a zipped task only ".zip" files occupy a slot, so the plain leftover in slot 2 leaves
    // that slot free.
    EXPECT_EQ(PlainSetSuffix(task, 7), ".002");
    Backup("Sales_7.002.zip", fromLocal(2011, 2, 1));
    Backup("Sales_7.003.zip", fromLocal(2011, 3, 5));
    // Slot 2's archive is now the oldest of the three, and the full name carries the plain suffix
    // without ".zip".
    EXPECT_EQ(MakeBackupFileName(task, 7, {}, fromLocal(2011, 3, 6)), m_folder + "/Sales_7.002");
}

TEST_F(PlainSet, PreservedBelowOneUsesFirstSlot) {
    Backup("Sales_7.001", fromLocal(2011, 3, 1));
    for (int preserved : {0, -5}) {
        task.Preserved = preserved;
        // Zero and negative Preserved both fall back to slot 1, even while that slot is occupied.
        EXPECT_EQ(PlainSetSuffix(task, 7), ".001") << preserved;
    }
}

TEST_F(PlainSet, ThreeDigitsAtLeast) {
    task.Preserved = 1000;
    // Fills slots 1 to 999 with three-digit names, so slot 1000, wider than the padding, is the
    // first free one and is written with four digits.
    for (int slot = 1; slot <= 999; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "Sales_7.%03d", slot);
        std::ofstream(m_folder + "/" + name) << "x";
    }
    EXPECT_EQ(PlainSetSuffix(task, 7), ".1000");
}

// The folder is looked at once, whatever Preserved is; only names written as the set writes them count.
TEST_F(PlainSet, HugePreservedLooksAtTheFolderOnce) {
    task.Preserved = 2147483647;
    for (const char* name : {"Sales_7.001", "Sales_7.002", "Sales_7.004", "Sales_7.0003", "Sales_7.3", "Sales_7.003x",
                             "Sales_7.003.zip", "Sales_7.99999999999"})
        Backup(name, fromLocal(2011, 3, 1));
    // Only "Sales_7.001", ".002" and ".004" match the written form, so slot 3 is the first free
    // one; once slot 3 exists, slot 5 is next.
    EXPECT_EQ(PlainSetSuffix(task, 7), ".003");
    Backup("Sales_7.003", fromLocal(2011, 3, 1));
    EXPECT_EQ(PlainSetSuffix(task, 7), ".005");
}

} // namespace

// The slot of an existing file: every name the three sets give, plain or zipped, and nothing else.
TEST(BackupNaming, SlotOfAnExistingBackupName) {
    struct Case {
        const char* name;
        const char* slot; // nullptr: no backup of task 7
        bool zipped;
    };
    const Case cases[] = {
        {"Sales_7.DL1", "DL1", false},
        {"Sales_7.DL6.zip", "DL6", true},
        {"Sales_7.WK0", "WK0", false},
        {"Sales_7.WK4.zip", "WK4", true},
        {"Sales_7.MT1", "MT1", false},
        {"Sales_7.MT12.zip", "MT12", true},
        {"Sales_7.001", "001", false},
        {"Sales_7.1000.zip", "1000", true},
        {"Sales_7_2026-12-13_22-05.gbk", "2026-12-13_22-05", false},
        {"Sales_7_2026-12-13_22-05.gbk.zip", "2026-12-13_22-05", true},
        {"Sales_7.DL7", nullptr, false},
        {"Sales_7.WK5", nullptr, false},
        {"Sales_7.MT13", nullptr, false},
        {"Sales_7.MT01", nullptr, false},
        {"Sales_7.000", nullptr, false},
        {"Sales_7.01", nullptr, false},
        {"Sales_7.0001", nullptr, false},
        {"Sales_7.001.log", nullptr, false},
        {"Sales_7.zip", nullptr, false},
        {"Sales_77.001", nullptr, false},
        {"Sales_7_2026-12-13_22-5.gbk", nullptr, false},
        {"Sales_7_2026-12-13_22-05.fbk", nullptr, false},
        {"Other_7.001", nullptr, false},
        {"12345678.tmp", nullptr, false},
    };
    // Each name is parsed against database "/data/Sales.fdb" and task 7. DL7, WK5, MT13 and MT01
    // fall outside the forms the sets write, and "000", "01" and "0001" miss the padded number
    // form. A trailing ".zip" is the only extra extension accepted, and it sets zipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BackupSlotName> slot = SlotOfBackupName(c.name, "/data/Sales.fdb", 7);
        ASSERT_EQ(slot.has_value(), c.slot != nullptr);
        if (slot) {
            EXPECT_EQ(slot->slot, c.slot);
            EXPECT_EQ(slot->zipped, c.zipped);
        }
    }
}
