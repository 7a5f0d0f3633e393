#pragma once

#include "core/Clock.h"
#include "core/Task.h"

#include <cstdint>
#include <string>
#include <vector>

// One backup of a task that exists on disk.
struct BackupFile {
    enum class Place { Local, Mirror };

    std::string path;    // folder + "/" + file name
    std::string slot;    // "DL3", "004", "2026-12-13_22-00" (see SlotOfBackupName)
    bool zipped = false; // a zip archive holding the backup
    Place place = Place::Local;
    TimePoint modified;
    uint64_t size = 0;
};

// "local" or "mirror".
const char* PlaceText(BackupFile::Place place);

// The backups of task taskNumber in its local folder and its mirror folder: regular files whose names the naming
// rules give the task's database in any of the three sets, plain or zipped, whatever the task's plan is now.
// Newest first, a mirror copy right after the local backup of the same name (equal times: local before mirror,
// then by path). Folders that are missing or unreadable give
// nothing.
std::vector<BackupFile> ListBackups(const TGBAKTask& task, int taskNumber);

// The name of the backup inside a zipped backup: the archive's file name without ".zip", as the zip step
// stores it.
std::string ZipEntryName(const std::string& archivePath);
