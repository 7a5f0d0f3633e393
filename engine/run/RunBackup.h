#pragma once

#include <string>

struct RunContext;
class ChildSlot;

// One backup run of run.Task from start to end, on the caller's thread: day test, run log preparation,
// BeforeExecute, GBAK, placing the backup in its slot, mirror, run log summary, AfterExecute, error log.
// The programs it starts are attached to children, so another thread can end them; a run whose GBAK was
// ended removes its temporary file and leaves the slot's previous backup as it was. A file target whose backup
// folder is not an absolute path, or may be written by other users without the sticky bit, is refused before
// anything runs; a mirror folder that is not absolute only drops
// the mirror step. Both are recorded.
void RunBackup(RunContext& run, ChildSlot& children);

// A scheduled run of a file target on a day whose flag is off. Device targets are stored without days and back
// up every day; runs started by hand pass on any day.
bool DayNotSelected(const RunContext& run);

// "Error_N.log" beside the program.
std::string ErrorLogPath(int taskNumber);

// Appends the run's error lines to its error log, when there are any (the last step of every run).
void WriteErrorLog(RunContext& run);
// Appends one error line found after the error log was written; a failure is traced.
void AppendErrorLog(const RunContext& run, const std::string& line);

// The lines appended to the run log after GBAK: empty line, "BACKUP SUMMARY (TASK #N)", empty line, start,
// database, target (and mirror) and end, each ended by "\n".
std::string SummaryBlock(const RunContext& run, const std::string& endedAt);
