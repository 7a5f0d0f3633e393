#include "BackupNaming.h"

#include "core/TextUtil.h"
#include "platform/FileFlush.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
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

// The slot number of a name "<prefix><digits><extension>" whose digits are written as the slot's own name
// writes them (at least three, no extra leading zero), 0 when the name is no slot of the set.
int SlotOfName(std::string_view name, std::string_view prefix, std::string_view extension, int preserved) {
    if (name.size() <= prefix.size() + extension.size() || !name.starts_with(prefix) || !name.ends_with(extension))
        return 0;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    const long long slot = std::stoll(std::string(digits));
    if (slot < 1 || slot > preserved || SlotDigits(static_cast<int>(slot)) != digits)
        return 0;
    return static_cast<int>(slot);
}

// The existing slots of the set in the folder, sorted by slot, read with one pass over the folder: the work
// follows the folder's size, never Preserved.
std::vector<SlotState> TakenSlots(const std::string& folder, const std::string& prefix, const std::string& extension,
                                  int preserved) {
    std::vector<SlotState> taken;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return taken;
    while (const dirent* entry = ::readdir(dir)) {
        const int slot = SlotOfName(entry->d_name, prefix, extension, preserved);
        struct stat info;
        if (slot != 0 && ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0)
            taken.push_back({slot, true, info.st_mtim});
    }
    ::closedir(dir);
    std::sort(taken.begin(), taken.end(), [](const SlotState& a, const SlotState& b) { return a.slot < b.slot; });
    return taken;
}

} // namespace

std::string BackupBaseName(const std::string& database) {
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
    const chr::days step{firstDayMonthly ? -1 : 1};

    // Scan away from today until a selected day of this month or another month is reached.
    chr::sys_days scanned = start + step;
    while (chr::year_month_day(scanned).month() == date.month() && !Selected(task, scanned))
        scanned += step;

    if (chr::year_month_day(scanned).month() != date.month()) {
        const int month = static_cast<int>(static_cast<unsigned>(date.month()));
        const int slots = twelveMonths ? 12 : 6;
        return ".MT" + std::to_string(month > slots ? month - slots : month);
    }
    const int weekday = WeekdayNumber(start);
    if (LastSelectedWeekday(task) > weekday)
        return ".DL" + std::to_string(weekday);
    // Day of the month divided by 7, rounded to the nearest integer (no day lies halfway).
    const int dayOfMonth = static_cast<int>(static_cast<unsigned>(chr::year_month_day(scanned).day()));
    return ".WK" + std::to_string((2 * dayOfMonth + 7) / 14);
}

std::string PlainSetSuffix(const TGBAKTask& task, int taskNumber) {
    const int preserved = std::max(task.Preserved, 1);
    const std::vector<SlotState> taken =
        TakenSlots(task.LocalFldr, BackupBaseName(task.Database) + "_" + std::to_string(taskNumber) + ".",
                   task.Zipped ? ".zip" : "", preserved);
    // taken is sorted by slot: the first gap is the lowest missing slot.
    int expected = 1;
    for (const SlotState& state : taken) {
        if (state.slot != expected)
            break;
        ++expected;
    }
    if (expected <= preserved)
        return "." + SlotDigits(expected);
    return "." + SlotDigits(std::min_element(taken.begin(), taken.end(), ChosenBefore)->slot);
}

std::string UnlimitedSetSuffix(TimePoint now) {
    const std::tm local = toLocal(now);
    char buffer[48];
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

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A suffix that some plan gives a slot: ".DLn", ".WKn", ".MTn" or ".MTnn"; "." and three digits or more;
// "_yyyy-mm-dd_hh-nn.gbk".
bool slotSuffix(std::string_view suffix) {
    if (suffix.size() >= 4 && (suffix.starts_with(".DL") || suffix.starts_with(".WK") || suffix.starts_with(".MT")))
        return suffix.size() <= 5 && allDigits(suffix.substr(3));
    if (suffix.size() >= 4 && suffix[0] == '.')
        return allDigits(suffix.substr(1));
    constexpr std::string_view Pattern = "_0000-00-00_00-00.gbk";
    if (suffix.size() != Pattern.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (Pattern[i] == '0' ? !allDigits(suffix.substr(i, 1)) : suffix[i] != Pattern[i])
            return false;
    return true;
}

} // namespace

SlotFileKind SlotFileOf(const std::string& name, const TGBAKTask& task, int taskNumber) {
    const std::string prefix = BackupBaseName(task.Database) + "_" + std::to_string(taskNumber);
    std::string_view rest(name);
    if (!rest.starts_with(prefix))
        return SlotFileKind::None;
    rest.remove_prefix(prefix.size());
    const bool archive = rest.ends_with(".zip");
    if (archive)
        rest.remove_suffix(4);
    if (!slotSuffix(rest))
        return SlotFileKind::None;
    return archive ? SlotFileKind::Archive : SlotFileKind::Backup;
}

PlaceResult PlaceBackup(RunJournal& run, const std::string& temporaryFileName, const std::string& finalFileName) {
    struct stat named {};
    if (::lstat(temporaryFileName.c_str(), &named) != 0) {
        run.Trace("GBAK.EXE didn't write a backup file.");
        run.AddRunError("Rename step: Temporary backup file not found. Possible Interbase engine stopped, security "
                        "problem or GBAK execution error.");
        return PlaceResult::NoTemporaryFile;
    }
    run.Trace("Trying to rename temporary backup file with final name.");
    // Everything is done through a descriptor of the file under the temporary name, never through a link: a
    // name swapped for a link to, or another name of, somebody's file must not make that file ours.
    UniqueFd fd(::open(temporaryFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    const bool isLink = S_ISLNK(named.st_mode) || (!fd && errno == ELOOP);
    if (isLink || (fd && ::fstat(fd.get(), &opened) == 0 && (!S_ISREG(opened.st_mode) || opened.st_nlink != 1))) {
        // The temporary name is ours: removing it removes a link or a second name, never what it points at.
        if (!S_ISDIR(named.st_mode))
            ::unlink(temporaryFileName.c_str());
        run.Trace("The temporary backup file is a link or not the file GBAK.EXE wrote; not placed.");
        run.AddRunError("Rename step: The temporary backup file " + temporaryFileName +
                        " was replaced by a link or another file while GBAK.EXE wrote it. It was not used and the "
                        "previous backup was kept.");
        return PlaceResult::NotTheBackup;
    }
    if (fd) {
        // GBAK's own output follows its umask, or the server's when the server writes it: a backup holds the
        // whole database and is kept to its owner before it takes its name.
        if (::fchmod(fd.get(), OwnerOnlyMode(FolderOf(finalFileName))) != 0)
            run.Trace("Can't make the backup file readable by its owner only. Error: " + SystemErrorText(errno));
        // The new backup must be on disk before it replaces the old one, or a crash right after could leave
        // neither. The name is renamed only while it still names the file that was flushed.
        struct stat now {};
        if (::fsync(fd.get()) == 0 && ::lstat(temporaryFileName.c_str(), &now) == 0 && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino && ::rename(temporaryFileName.c_str(), finalFileName.c_str()) == 0) {
            std::ignore = FlushFolderOf(finalFileName);
            run.Trace("Temporary backup file renamed with final name.");
            return PlaceResult::Placed;
        }
    }
    run.Trace("Can't rename temporary backup file with final name.");
    run.AddRunError(
        "Rename step: Error renaming temporary backup with final name. Possible file corrupted or security problem.");
    return PlaceResult::RenameFailed;
}

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "DL1" ... "DL6", "WK0" ... "WK4", "MT1" ... "MT12", as SmartSetSuffix writes them.
bool IsSmartSlot(std::string_view slot) {
    if (slot.size() < 3 || slot.size() > 4 || !AllDigits(slot.substr(2)) || (slot[2] == '0' && slot.size() > 3))
        return false;
    const int number = std::stoi(std::string(slot.substr(2)));
    const std::string_view kind = slot.substr(0, 2);
    return (kind == "DL" && number >= 1 && number <= 6) || (kind == "WK" && number >= 0 && number <= 4) ||
           (kind == "MT" && number >= 1 && number <= 12);
}

// "yyyy-mm-dd_hh-nn", as UnlimitedSetSuffix writes it.
bool IsTimeSlot(std::string_view slot) {
    static constexpr std::string_view Shape = "dddd-dd-dd_dd-dd";
    if (slot.size() != Shape.size())
        return false;
    for (size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(slot[i])) : slot[i] != Shape[i])
            return false;
    return true;
}

} // namespace

std::optional<BackupSlotName> SlotOfBackupName(const std::string& fileName, const std::string& database,
                                               int taskNumber) {
    std::string_view name = fileName;
    const std::string prefix = BackupBaseName(database) + "_" + std::to_string(taskNumber);
    if (!name.starts_with(prefix))
        return std::nullopt;
    name.remove_prefix(prefix.size());
    BackupSlotName result;
    if (name.ends_with(".zip")) {
        result.zipped = true;
        name.remove_suffix(4);
    }
    if (name.starts_with("_") && name.ends_with(".gbk") && IsTimeSlot(name.substr(1, name.size() - 5))) {
        result.slot = std::string(name.substr(1, name.size() - 5));
        return result;
    }
    if (!name.starts_with("."))
        return std::nullopt;
    const std::string_view slot = name.substr(1);
    const long long number = AllDigits(slot) && slot.size() <= 10 ? std::stoll(std::string(slot)) : 0;
    const bool plain = number >= 1 && number <= INT32_MAX && SlotDigits(static_cast<int>(number)) == slot;
    if (!plain && !IsSmartSlot(slot))
        return std::nullopt;
    result.slot = std::string(slot);
    return result;
}
