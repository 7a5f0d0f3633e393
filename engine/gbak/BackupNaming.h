#pragma once

#include "core/Clock.h"
#include "core/RunJournal.h"
#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <ctime>
#include <optional>
#include <string>

// Backup file names and rotation. Every plan maps a run onto one of a fixed set of names (slots):
//   smart set        LocalFldr/Base_N.DL1 ... .DL6, .WK0 ... .WK4, .MT1 ... .MT6 (or .MT12)
//   plain set        LocalFldr/Base_N.001 ... up to Preserved (at least three digits)
//   unlimited set    LocalFldr/Base_N_yyyy-mm-dd_hh-nn.gbk
// Nothing here searches the folder by pattern or deletes anything but the chosen slot's file.

// File name of the database without its extension: "/" and "\" and ":" separate, every occurrence of the
// extension (from the last "." on) is removed: "C:\Data\a.fdb.old.fdb" -> "a.old", "srv:employee" -> "employee".
std::string BackupBaseName(const std::string& database);

// Suffix of the smart set for a run on the local date today (tm_year, tm_mon, tm_mday are used).
// firstDayMonthly: the month's first selected-day run is the monthly one (else its last);
// twelveMonths: .MT1 to .MT12 (else .MT1 to .MT6, months seven apart sharing a slot).
std::string SmartSetSuffix(const TGBAKTask& task, const std::tm& today, bool firstDayMonthly, bool twelveMonths);

// Suffix of the plain set: "." + slot number of at least three digits. Looks at the candidates
// LocalFldr/Base_N.001 ... (+ ".zip" when Zipped): the lowest missing slot, else the one modified longest ago
// (equal times: the lower slot). A Preserved below 1 uses slot .001.
std::string PlainSetSuffix(const TGBAKTask& task, int taskNumber);

// Suffix of the unlimited set: "_yyyy-mm-dd_hh-nn.gbk" of the local time now.
std::string UnlimitedSetSuffix(TimePoint now);

// Final file name of this run's backup: LocalFldr + "/" + base name + "_" + taskNumber + suffix of the task's
// plan (Smart, else UnlimitedPlainSet, else the plain set). now is the time the run plans its backup, before
// GBAK starts (the caller reads its clock once); the folder is used as stored.
std::string MakeBackupFileName(const TGBAKTask& task, int taskNumber, const SchedulerOptions& options, TimePoint now);

// Whether name (a file name without folder) is one of the task's slots, of any plan, as a backup ("Base_N.DL5",
// "Base_N.001", "Base_N_2026-12-13_22-00.gbk") or as its archive (the same + ".zip").
enum class SlotFileKind { None, Backup, Archive };
SlotFileKind SlotFileOf(const std::string& name, const TGBAKTask& task, int taskNumber);

enum class PlaceResult {
    Placed,          // the temporary file now holds the final name; an old backup of the slot was replaced
    RenameFailed,    // recorded; the temporary file and any old backup of the slot stay as they were
    NoTemporaryFile, // GBAK wrote nothing; recorded; the old backup of the slot stays untouched
    NotTheBackup,    // the temporary name holds a link or a file with other names; recorded, the name removed
};

// Puts the new backup into its slot after GBAK has ended. The old backup is never deleted beforehand: when the
// temporary file exists it is flushed to disk and renamed over the final name in one atomic step, so a failed
// GBAK run or a failed rename leaves the previous backup intact. Traces and records through the run's journal:
//   no temporary file: trace "GBAK.EXE didn't write a backup file.", record "Rename step: Temporary backup file
//     not found. Possible Interbase engine stopped, security problem or GBAK execution error."
//   otherwise: trace "Trying to rename temporary backup file with final name.", then "Temporary backup file
//     renamed with final name." or trace "Can't rename temporary backup file with final name." and record
//     "Rename step: Error renaming temporary backup with final name. Possible file corrupted or security problem."
// The file is opened without following a link and changed (mode, flush) through that descriptor only; it is
// renamed only while the temporary name still names it. A temporary name that holds a link, or a file with
// more than one name, is not GBAK's output, whoever put it there: trace "The temporary backup file is a link or
// not the file GBAK.EXE wrote; not placed.", record "Rename step: The temporary backup file <name> was replaced
// by a link or another file while GBAK.EXE wrote it. It was not used and the previous backup was kept.", and
// the name (ours) is removed, never what it points at.
// The run goes on to zip, mirror and upload unless the result is NoTemporaryFile or NotTheBackup.
PlaceResult PlaceBackup(RunJournal& run, const std::string& temporaryFileName, const std::string& finalFileName);

// The slot of an existing file name, when the name is one the rules above give task taskNumber's database
// (Base_N + a suffix of any of the three sets, with ".zip" after it when the backup was zipped): "DL3", "WK1",
// "MT12", "004", "2026-12-13_22-00"; nothing for any other name. zipped tells whether ".zip" was found.
struct BackupSlotName {
    std::string slot;
    bool zipped = false;
};
std::optional<BackupSlotName> SlotOfBackupName(const std::string& fileName, const std::string& database,
                                               int taskNumber);
