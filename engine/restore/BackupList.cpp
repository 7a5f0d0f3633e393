/*
 * Collects a task's backups from its local and mirror folders and orders them newest first.
 * addFolder scans one folder and keeps the regular files whose names SlotOfBackupName maps to the
 * task. ListBackups merges both scans and sorts them, giving each mirror copy the time of its
 * local namesake.
 */
#include "BackupList.h"

#include "engine/gbak/BackupNaming.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace {

void addFolder(std::vector<BackupFile>& backups, const std::string& folder, BackupFile::Place place,
               const TGBAKTask& task, int taskNumber) {
    // An empty folder name or a folder that cannot be opened adds nothing and reports nothing.
    if (folder.empty())
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<BackupSlotName> slot = SlotOfBackupName(entry->d_name, task.Database, taskNumber);
        struct stat info;
        // fstatat is given flags 0, so it follows symbolic links: a link to a regular file is
        // listed, while a directory or a broken link is skipped.
        if (!slot || ::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        BackupFile backup;
        // Avoids a double slash when the folder is configured with a trailing one.
        backup.path = folder + (folder.ends_with('/') ? "" : "/") + entry->d_name;
        backup.slot = slot->slot;
        backup.zipped = slot->zipped;
        backup.place = place;
        backup.modified = TimePoint(std::chrono::duration_cast<TimePoint::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        backup.size = static_cast<uint64_t>(info.st_size);
        backups.push_back(std::move(backup));
    }
    ::closedir(dir);
}

std::string fileName(const std::string& path) {
    // With no slash, npos + 1 wraps to 0 and the whole path is the name.
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

const char* PlaceText(BackupFile::Place place) {
    return place == BackupFile::Place::Local ? "local" : "mirror";
}

std::vector<BackupFile> ListBackups(const TGBAKTask& task, int taskNumber) {
    std::vector<BackupFile> backups;
    addFolder(backups, task.LocalFldr, BackupFile::Place::Local, task, taskNumber);
    // A mirror folder equal to the local one is scanned only once, so no file is listed twice; the
    // comparison is of text only.
    if (task.MirrorFldr != task.LocalFldr)
        addFolder(backups, task.MirrorFldr, BackupFile::Place::Mirror, task, taskNumber);
    // A mirror copy is written after its backup: it is listed right after the local backup of the same name, so
    // the newest backup is a local one whenever it still exists.
    std::map<std::string, TimePoint> localTimes;
    for (const BackupFile& backup : backups)
        if (backup.place == BackupFile::Place::Local)
            localTimes.emplace(fileName(backup.path), backup.modified);
    auto sortTime = [&](const BackupFile& backup) {
        const auto local = localTimes.find(fileName(backup.path));
        return backup.place == BackupFile::Place::Mirror && local != localTimes.end() ? local->second : backup.modified;
    };
    std::sort(backups.begin(), backups.end(), [&](const BackupFile& a, const BackupFile& b) {
        // b and a are swapped in the time position, so time sorts descending while place and path
        // sort ascending. Example: local x at 10:00, mirror x at 10:05, local y at 10:03 have sort
        // times 10:00, 10:00 and 10:03, giving y, local x, mirror x.
        return std::tuple(sortTime(b), a.place, a.path) < std::tuple(sortTime(a), b.place, b.path);
    });
    return backups;
}

std::string ZipEntryName(const std::string& archivePath) {
    // ".zip" is only cut as a suffix: "a.zip.bak" keeps its name.
    std::string name = archivePath.substr(archivePath.find_last_of('/') + 1);
    if (name.ends_with(".zip"))
        name.resize(name.size() - 4);
    return name;
}
