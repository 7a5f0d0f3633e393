/*
 * Builds backup file names and moves a finished backup into place. MakeBackupFileName joins the
 * target folder, the database's base name, the task number and a suffix chosen by the set kind. A
 * smart set gets a calendar rotation tag, an unlimited set a dated name, and a plain set the slot
 * that is missing or oldest on disk. PlaceBackup flushes the temporary file, renames it to the
 * final name, flushes the folder, and reports each failure to the run context.
 */
#include "BackupNaming.h"

#include "RunContext.h"
#include "core/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace chr = std::chrono;

namespace {

// Monday 1 ... Sunday 7.
int WeekdayNumber(chr::sys_days day) {
    return static_cast<int>(chr::weekday(day).iso_encoding());
}

bool Selected(const TGBAKTask& task, chr::sys_days day) {
    // "% 7" maps Sunday's 7 to 0, so dayFlag is indexed with Sunday as 0 and Monday to Saturday as
    // 1 to 6.
    return task.dayFlag(WeekdayNumber(day) % 7);
}

// Weekday number of the last selected day of the week; Monday is never tested, so 1 when none of the others is.
int LastSelectedWeekday(const TGBAKTask& task) {
    for (int number = 7; number >= 2; --number)
        if (task.dayFlag(number % 7))
            return number;
    return 1;
}

std::string SlotDigits(int slot) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", slot);
    return buffer;
}

struct SlotState {
    int slot;
    bool exists;
    timespec modified;
};

bool ChosenBefore(const SlotState& a, const SlotState& b) {
    // Missing slots sort first. Among existing slots the oldest modification time wins, and the
    // slot number breaks ties, so min_element picks slot 1 when no file exists yet.
    if (a.exists != b.exists)
        return !a.exists;
    if (a.exists) {
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec)
            return a.modified.tv_nsec < b.modified.tv_nsec;
    }
    return a.slot < b.slot;
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The new backup must be on disk before it replaces the old one, or a crash right after could leave neither.
bool FlushFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void FlushFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A name without a slash flushes the working folder, and "/x" flushes the root.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::ignore = ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string BackupBaseName(const std::string& database) {
    // Slashes become backslashes so one search finds the last separator of either kind, or a host
    // colon. For example, "srv:/data/emp.fdb" becomes "srv:\data\emp.fdb", which gives "emp.fdb"
    // and then "emp".
    const std::string path = ReplaceAll(database, "/", "\\");
    const auto separator = path.find_last_of("\\:");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : ReplaceAll(name, name.substr(dot), "");
}

std::string SmartSetSuffix(const TGBAKTask& task, const std::tm& today, bool firstDayMonthly, bool twelveMonths) {
    const chr::year_month_day date{chr::year(today.tm_year + 1900), chr::month(today.tm_mon + 1),
                                   chr::day(today.tm_mday)};
    const chr::sys_days start{date};
    // Scanning backwards makes the month tag go to the first selected day of the month. Scanning
    // forwards gives it to the last selected day.
    const chr::days step{firstDayMonthly ? -1 : 1};

    // Scan away from today until a selected day of this month or another month is reached.
    chr::sys_days scanned = start + step;
    while (chr::year_month_day(scanned).month() == date.month() && !Selected(task, scanned))
        scanned += step;

    if (chr::year_month_day(scanned).month() != date.month()) {
        const int month = static_cast<int>(static_cast<unsigned>(date.month()));
        const int slots = twelveMonths ? 12 : 6;
        // Months beyond the slot count wrap around. With six slots July gives ".MT1"; with twelve
        // slots it stays ".MT7".
        return ".MT" + std::to_string(month > slots ? month - slots : month);
    }
    const int weekday = WeekdayNumber(start);
    // When a later weekday of this week is still selected, today gets its own daily tag. For
    // example, a Wednesday with Friday selected gives ".DL3".
    if (LastSelectedWeekday(task) > weekday)
        return ".DL" + std::to_string(weekday);
    // Day of the month divided by 7, rounded to the nearest integer (no day lies halfway).
    const int dayOfMonth = static_cast<int>(static_cast<unsigned>(chr::year_month_day(scanned).day()));
    // The day used is the next (or previous) selected day in the month. For example, day 11 gives
    // (22 + 7) / 14 = 2, and 11 / 7 ≈ 1.57 also rounds to 2.
    return ".WK" + std::to_string((2 * dayOfMonth + 7) / 14);
}

std::string PlainSetSuffix(const TGBAKTask& task, int taskNumber) {
    // Preserved below 1 is treated as 1, so the slot list is never empty and min_element always
    // returns a real slot.
    const int preserved = std::max(task.Preserved, 1);
    const std::string stem = task.LocalFldr + "/" + BackupBaseName(task.Database) + "_" + std::to_string(taskNumber);
    const std::string extension = task.Zipped ? ".zip" : "";

    std::vector<SlotState> slots;
    slots.reserve(preserved);
    for (int slot = 1; slot <= preserved; ++slot) {
        struct stat info;
        // Tests the same stem MakeBackupFileName builds, with the slot digits and, when the task
        // zips, ".zip".
        const bool exists = ::stat((stem + "." + SlotDigits(slot) + extension).c_str(), &info) == 0;
        slots.push_back({slot, exists, exists ? info.st_mtim : timespec{}});
    }
    const auto chosen = std::min_element(slots.begin(), slots.end(), ChosenBefore);
    return "." + SlotDigits(chosen->slot);
}

std::string UnlimitedSetSuffix(TimePoint now) {
    const std::tm local = toLocal(now);
    char buffer[48];
    // Minutes are the finest unit, so two runs in the same minute produce the same name.
    std::snprintf(buffer, sizeof buffer, "_%04d-%02d-%02d_%02d-%02d.gbk", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return buffer;
}

std::string MakeBackupFileName(const TGBAKTask& task, int taskNumber, const SchedulerOptions& options, TimePoint now) {
    std::string suffix;
    if (task.Smart)
        suffix = SmartSetSuffix(task, toLocal(now), options.FirstDayMonthlyBackup, options.SmartSet12MonthBackup);
    else if (task.UnlimitedPlainSet)
        suffix = UnlimitedSetSuffix(now);
    else
        suffix = PlainSetSuffix(task, taskNumber);
    return task.LocalFldr + "/" + BackupBaseName(task.Database) + "_" + std::to_string(taskNumber) + suffix;
}

PlaceResult PlaceBackup(RunContext& run, const std::string& temporaryFileName, const std::string& finalFileName) {
    if (!Exists(temporaryFileName)) {
        run.Trace("GBAK.EXE didn't write a backup file.");
        run.AddRunError("Rename step: Temporary backup file not found. Possible Interbase engine stopped, security "
                        "problem or GBAK execution error.");
        return PlaceResult::NoTemporaryFile;
    }
    run.Trace("Trying to rename temporary backup file with final name.");
    // The rename is tried only after a successful fsync; a failed flush is reported as the rename
    // error.
    if (FlushFile(temporaryFileName) && ::rename(temporaryFileName.c_str(), finalFileName.c_str()) == 0) {
        // Flushing the folder makes the rename itself durable. Its failure is ignored because the
        // file already has its final name.
        FlushFolderOf(finalFileName);
        run.Trace("Temporary backup file renamed with final name.");
        return PlaceResult::Placed;
    }
    run.Trace("Can't rename temporary backup file with final name.");
    run.AddRunError(
        "Rename step: Error renaming temporary backup with final name. Possible file corrupted or security problem.");
    return PlaceResult::RenameFailed;
}
