#pragma once

#include "core/RunJournal.h"
#include "core/Task.h"

#include <cstdint>
#include <string>
#include <vector>

// Credentials for GBAK. They never go on its command line (anyone may read /proc/<pid>/cmdline): the launcher
// hands them to the child through its environment, see ChildEnvironment().
struct GbakCredentials {
    std::string user;
    std::string password;
};

// The GBAK command of one run, built piece by piece in the order the run needs them:
//   AddBackupSwitches (run step 3), AddLogSwitches (step 4), AddConnection (step 7: credentials, database and
//   target), AddExecutable (step 7, last).
// Two forms are kept side by side:
//   - maskedText: the command as one text, with " -user ****** -pas ****** " in place of the credentials;
//     used only for the trace line "Trying to execute GBAK.EXE (" + maskedText + ").";
//   - program + arguments: what execve() gets (arguments[0] is the program itself); no shell, no quoting,
//     and no credentials.
struct GbakCommand {
    std::string maskedText;
    std::string program;
    std::vector<std::string> arguments;
    GbakCredentials credentials;
};

// "-b " and, by the task's switches, "-e ", "-g ", "-ig ", "-l ", "-m ", "-t ", "-skip_d "SkipData" ".
void AddBackupSwitches(GbakCommand& command, const TGBAKTask& task);
// "-v " (unless Summary) and "-y " + LogFileName (quoted in the text when it holds a blank); nothing when
// LogFile is false.
void AddLogSwitches(GbakCommand& command, const TGBAKTask& task);
// " -user ****** -pas ****** " in the text (the task's user name and password go to credentials), the database
// (or its service-manager form when UseServiceManager) + " ", then the target: the temporary file name for a
// file target (quoted in the text when it holds a blank), DeviceName as stored for a device target.
void AddConnection(GbakCommand& command, const TGBAKTask& task, const std::string& target);
// Puts gbakFldr + "/gbak " in front of the text and makes gbakFldr + "/gbak" the program.
void AddExecutable(GbakCommand& command, const std::string& gbakFldr);

// All four steps at once, for callers that have nothing to do in between.
GbakCommand BuildGbakCommand(const TGBAKTask& task, const std::string& gbakFldr, const std::string& target);

// Number of occurrences of c in text.
int CountChar(char c, const std::string& text);

// Database argument in service-manager form, as text:
//   "C:\Data\db.fdb"     -> "-service localhost:service_mgr C:\Data\db.fdb"
//   "srv:C:\Data\db.fdb" -> "-service srv:service_mgr C:\Data\db.fdb"
//   "srv:/data/db.fdb"   -> "-service srv:service_mgr /data/db.fdb"
//   a database holding a blank is enclosed in double quotes; an empty database gives "".
std::string MakeServiceArgument(const std::string& database);

// The same split into its argument-vector parts: {"-service", "srv:service_mgr", "/data/db.fdb"};
// {""} for an empty database.
std::vector<std::string> ServiceArgumentParts(const std::string& database);

// Temporary backup name: folder + "/" + eight random digits + ".tmp", drawn again while anything of that name
// exists (a dangling link counts). Traces "Trying to generate temporary backup file name." and "Temporary backup
// file name generated." through the run's journal. Nothing is created: the name is only proven free.
std::string GenerateTemporaryFileName(const std::string& folder, const RunJournal& run);

// How the launcher runs the programs of a task (BeforeExecute, GBAK, AfterExecute), from its Priority:
//   0 (Low) -> nice 19 and the idle I/O class; 1 (Normal) -> nice 0; any other value (High) -> nice -10
//   (the launcher applies it only when permitted and goes on otherwise).
struct ProcessPriority {
    int niceValue = 0;
    bool idleIoClass = false;

    bool operator==(const ProcessPriority&) const = default;
};
ProcessPriority PriorityFromTask(int32_t priority);

// The child's environment: base ("NAME=value" entries, e.g. from environ) without any ISC_USER and ISC_PASSWORD,
// then ISC_USER and ISC_PASSWORD from the credentials, each only when not empty (an empty task value means no
// credential, so nothing inherited from this program leaks in; UseISC_USER/UseISC_PASSWORD are already folded
// into the task's values when it is loaded).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& base, const GbakCredentials& credentials);
