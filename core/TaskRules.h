#pragma once

#include "TaskForm.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The rules of the task properties dialog, apart from its widgets: which controls are enabled for the choices
// made, the time label, and the checks before saving. Controls are named by their object names.

// The check states the enable rules read; the handlers update the two they may check (optSmart, chkZipLogFile).
struct RuleChecks {
    bool file = false;
    bool device = false;
    bool plain = false;
    bool smart = false;
    bool unlimited = false;
    bool logFile = false;
    bool summary = false;
    bool eMail = false;
    bool eMailError = false;
    bool zipped = false;
    bool zipLogFile = false;
};

// What a handler changes, in order: enabled states, then check states.
struct RuleEffects {
    std::vector<std::pair<const char*, bool>> enabled;
    std::vector<std::pair<const char*, bool>> checked;
};

// The state handlers under their dialog names.
namespace TaskRules {
void optFileClick(RuleChecks& checks, RuleEffects& effects);
void optPlainClick(RuleChecks& checks, RuleEffects& effects);
void chkUnlimitedClick(RuleChecks& checks, RuleEffects& effects);
void chkLogFileClick(RuleChecks& checks, RuleEffects& effects);
void chkEMailClick(RuleChecks& checks, RuleEffects& effects);
void chkZippedClick(RuleChecks& checks, RuleEffects& effects);
// optFileClick, chkLogFileClick, chkEMailClick, optPlainClick and chkZippedClick in this order (the dialog
// refreshes its two labels between the last two).
void updateControlStates(RuleChecks& checks, RuleEffects& effects);
} // namespace TaskRules

enum class PropertiesPage { Source, Target, Options, Logging, Email, BackupPlan, Actions };
enum class TargetPage { Local, Ftp, S3 };

// The first check that failed: its message, the page (and sub-page of the target page) brought forward and the
// control focused. asked: the user already answered a question, no error box follows.
struct TaskCheckFailure {
    std::string message;
    PropertiesPage page = PropertiesPage::Source;
    TargetPage targetPage = TargetPage::Local;
    const char* focus = "";
    bool asked = false;

    bool operator==(const TaskCheckFailure&) const = default;
};

struct TaskCheckContext {
    // ISC_USER and ISC_PASSWORD as they were when the manager started.
    std::string iscUser;
    std::string iscPassword;
    // Alias names the local Firebird server resolves.
    std::vector<std::string> aliases;
    // Asks "Database file not found. Is it a remote database ?"; true for Yes.
    std::function<bool(const std::string& question)> confirmRemote;
};

// Whether the database text needs no question: a connection string ("@", "\\", or any ":", which a local Linux
// path does not hold: host:/path, host/port:/path, inet://, xnet://, wnet://), an alias of the local server, or
// an existing file.
bool DatabasePathPasses(const std::string& database, const std::vector<std::string>& aliases);

// Whether a path names its place from the root, as a run needs it (a run does not share the manager's working
// folder).
bool IsFullPath(const std::string& path);

// A folder box's text without one trailing "/" ("/" itself stays).
std::string WithoutTrailingSeparator(std::string folder);

// The checks before saving, in order; the first failure ends them. The two folder boxes lose one trailing
// separator first, whatever the checks find.
std::optional<TaskCheckFailure> ValidateTask(TaskForm& form, const TaskCheckContext& context);
