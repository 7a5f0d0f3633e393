#pragma once

#include <string>

struct RunContext;

// Copies the current backup file into mirrorFolder under its own file name. The copy is written under a
// temporary name in the mirror folder, flushed and renamed over the old mirror file, so the mirror holds either
// the old or the complete new backup, never a part of one. Traces and records through run:
//   "Backup file mirrored.";
//   failure: trace "Can't mirror backup file. Error: " + text, record "Mirror step: Error executing mirror.
//     Error: " + text (the system's text for the error, without trailing blanks and full stops);
//   missing input: trace "Can't find backup file to be mirrored.", record "Mirror step: Backup file to be
//     mirrored not found.".
void MirrorBackup(RunContext& run, const std::string& backupFile, const std::string& mirrorFolder);

// mirrorFolder + "/" + the file-name part of backupFile: where the mirror copy goes.
std::string MirrorFileName(const std::string& backupFile, const std::string& mirrorFolder);
