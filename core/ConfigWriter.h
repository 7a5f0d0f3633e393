#pragma once

#include "Config.h"
#include "SchedulerOptions.h"
#include "Task.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>

class ProfileStore;

// The manager's changes to the configuration file. Each operation reads the file once, makes all its
// changes in memory and writes the whole file once, atomically; a refused write returns
// "Unable to write to <path>" and leaves the file as it was. A file that exists but cannot be read is never
// written over ("Unable to read <path>: ..."). Traces go to WriteTrace when the context's trace is on; a failed trace
// line never stops an operation.
//
// Task numbers: a task is the section "Task" + number, where number is the task list's number text.
//
// Rebuilding the task list: CopyTask, DeleteTask and ToggleTask rebuild the caller's list themselves after a
// successful write (ReadScheduledTasks, not silent, with the given notice), so the list never shows a state
// the file does not hold. WriteTask and WriteNewTask leave the rebuild to the caller (the properties
// dialog reloads and selects the saved task itself).

// One more than the largest number among the sections whose name holds "Task" (the name from its fifth
// character on, read by ParseTaskNumber); 1 when there is none. A task section whose number is not a task number
// gives an error naming the section, and no number.
Status NextTaskNumber(const ProfileStore& store, int32_t& number);
Status NextTaskNumber(const std::string& path, int32_t& number);

// Writes the whole section of an edited task: the section is erased and written anew at the end of the
// file, in the fixed key order, with the values of the groups not in use cleared (device target, no run log,
// no e-mail). SMTPport is the typed text when the task carries one. Enabled keeps the section's stored state (true when
// the key is missing); a task whose section does not exist is written enabled. Traces "Trying to save task #N
// properties." and "Task #N properties saved.". A text value holding a line break is refused and nothing is written.
Status WriteTask(const std::string& path, const std::string& number, const TGBAKTask& task,
                 const ConfigContext& context);

// Assigns the number of a new task (traces "Trying to assign next task Id number." and
// "Next task Id number assigned (#N).") and writes it enabled, in the same single file write.
Status WriteNewTask(const std::string& path, const TGBAKTask& task, const ConfigContext& context, int32_t& number);

// Copies the section key by key, in order, with the values as read (scrambled values as stored, Enabled
// included) into a new section numbered by NextTaskNumber. A missing source section is an error.
Status CopyTask(const std::string& path, const std::string& number, const ConfigContext& context, TaskList& tasks,
                const EmptyListNotice& notice, int32_t& newNumber);

// Erases the task's section (every section of that name). A missing section changes nothing.
Status DeleteTask(const std::string& path, const std::string& number, const ConfigContext& context, TaskList& tasks,
                  const EmptyListNotice& notice);

// Writes the negation of the task's Enabled (a missing key counts as 0, so it becomes 1). A missing
// section is an error rather than a new section holding only Enabled.
Status ToggleTask(const std::string& path, const std::string& number, const ConfigContext& context, TaskList& tasks,
                  const EmptyListNotice& notice);

// Writes the task's Enabled as on; a task already so changes nothing and the file is not written. A missing section
// is an error, as for ToggleTask.
Status SetTaskEnabled(const std::string& path, const std::string& number, bool on);

// Options dialog on OK: GBAKFldr, Startup, Mode, Trace, EmailMode, SenderEmail, SenderName, ProxyHost,
// ProxyPort, ProxyUser, ProxyPass (scrambled, Base64 form), ProxyType, FirstDayMonthlyBackup,
// SmartSet12MonthBackup, in this order, then MailCAFile (only when set or already in the file). Traces "Trying to save
// scheduler options." and "Scheduler options saved.".
Status WriteOptions(const std::string& path, const SchedulerOptions& options, const ConfigContext& context);

// Main window close: ToolBar, StatusBar, Height, Width, Left, Top, InfoRefresh, in this order. Traces
// "Trying to save main window appearance." and "Main window appearance saved.".
Status WriteAppearance(const std::string& path, const Appearance& appearance, bool infoRefresh,
                       const ConfigContext& context);
