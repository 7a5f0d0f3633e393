/*
 * Holds two groups of rules for the task properties dialog. The TaskRules handlers turn the state
 * of the dialog's checks (RuleChecks) into effects: pairs of a control name and whether that
 * control is enabled or checked. Effects are appended in call order, so one control may receive
 * several entries, and some handlers also change the checks they read. ValidateTask first strips a
 * trailing '/' from both folders, then runs the source, target, FTP-security, and log, mail and
 * plan checks in that order. It returns the first failure, with its message, page and the control
 * to focus, or nothing when all checks pass.
 */
#include "TaskRules.h"

#include "FtpSecurityRules.h"

#include "platform/FileKind.h"

#include <algorithm>

namespace {

bool logInUse(const RuleChecks& c) {
    return c.logFile;
}

bool mailInUse(const RuleChecks& c) {
    return (c.logFile && c.eMail) || c.eMailError;
}

// Appends one entry per name and removes nothing, so the effect list grows with every call.
void enable(RuleEffects& effects, std::initializer_list<const char*> names, bool on) {
    for (const char* name : names)
        effects.enabled.emplace_back(name, on);
}

const std::initializer_list<const char*> Days = {"chkMonday", "chkTuesday",  "chkWednesday", "chkThursday",
                                                 "chkFriday", "chkSaturday", "chkSunday"};

// Steps shared by the target and the plan handlers: the plain set's controls and the smart set's label.
void plainSetControls(const RuleChecks& c, RuleEffects& effects) {
    const bool plainFile = c.plain && c.file;
    enable(effects, {"lblPreserved"}, plainFile);
    // The count and its label also need Unlimited to be off; lblPreserved and chkUnlimited need
    // only a plain set of a file target.
    enable(effects, {"trkPreserved", "lblPreservedLbl"}, plainFile && !c.unlimited);
    enable(effects, {"chkUnlimited"}, plainFile);
}

void smartSetLabel(const RuleChecks& c, RuleEffects& effects) {
    enable(effects, {"lblLast"}, c.smart && c.file);
}

// A database named by its path: anything there but a folder (a raw device counts).
bool isDatabaseFile(const std::string& path) {
    const FileKind kind = KindOf(path);
    return kind == FileKind::Regular || kind == FileKind::Other;
}

TaskCheckFailure failure(const char* message, PropertiesPage page, const char* focus,
                         TargetPage target = TargetPage::Local) {
    return {message, page, target, focus, false};
}

std::optional<TaskCheckFailure> checkSource(const TaskForm& form, const TaskCheckContext& context) {
    const TGBAKTask& t = form.task;
    using P = PropertiesPage;
    if (t.Database.empty())
        return failure("Specify database to backup.", P::Source, "cboDatabase");
    if (!DatabasePathPasses(t.Database, context.aliases)) {
        const char* question = "Database file not found. Is it a remote database ?";
        // With no confirmRemote callback, or when the callback declines, the question itself is
        // returned as the failure, with asked set so it can be told apart from the other messages.
        if (!context.confirmRemote || !context.confirmRemote(question)) {
            TaskCheckFailure asked = failure(question, P::Source, "cboDatabase");
            asked.asked = true;
            return asked;
        }
    }
    // An empty user name or password passes when the matching ISC_ variable is used, but then that
    // variable in the context must be non-empty. The password confirmation is compared in every
    // case.
    if (t.UserName.empty() && !t.UseISC_USER)
        return failure("Insert user name.", P::Source, "txtUser");
    if (t.UseISC_USER && context.iscUser.empty())
        return failure("Environment variable ISC_USER is not set.", P::Source, "txtUser");
    if (t.Password.empty() && !t.UseISC_PASSWORD)
        return failure("Insert password.", P::Source, "txtPassword");
    if (t.UseISC_PASSWORD && context.iscPassword.empty())
        return failure("Environment variable ISC_PASSWORD is not set.", P::Source, "txtPassword");
    if (t.Password != form.confirmPassword)
        return failure("Password incorrectly confirmed.", P::Source, "txtPassword");
    return std::nullopt;
}

std::optional<TaskCheckFailure> checkTarget(const TaskForm& form) {
    const TGBAKTask& t = form.task;
    using P = PropertiesPage;
    if (t.File) {
        if (t.LocalFldr.empty())
            return failure("Insert backup folder.", P::Target, "txtLocalFolder");
        if (!IsFolder(t.LocalFldr))
            return failure("Backup folder not found.", P::Target, "txtLocalFolder");
        // A run does not start in the manager's working folder: it needs the whole path.
        if (!IsFullPath(t.LocalFldr))
            return failure("Backup folder must be a full path.", P::Target, "txtLocalFolder");
        if (!t.MirrorFldr.empty() && !IsFolder(t.MirrorFldr))
            return failure("Mirror backup folder not found.", P::Target, "txtMirrorFolder");
        if (!t.MirrorFldr.empty() && !IsFullPath(t.MirrorFldr))
            return failure("Mirror backup folder must be a full path.", P::Target, "txtMirrorFolder");
        // Compared as text after ValidateTask stripped the trailing '/', so "/b/" and "/b" count
        // as the same folder.
        if (!t.MirrorFldr.empty() && t.LocalFldr == t.MirrorFldr)
            return failure("Backup and mirror backup must be different.", P::Target, "txtMirrorFolder");
    }
    // The device, FTP and S3 checks run whatever the target is, so a flag left set in the form
    // still needs its field filled.
    if (t.Device && t.DeviceName.empty())
        return failure("Insert storage device ID.", P::Target, "txtDevice");
    if (t.FTPMirror1 && t.FTPhost.empty())
        return failure("Insert FTP host.", P::Target, "txtFTPhost", TargetPage::Ftp);
    if (t.S3Upload && t.S3Endpoint.empty())
        return failure("Insert S3 endpoint URL.", P::Target, "txtS3Endpoint", TargetPage::S3);
    if (t.S3Upload && t.S3Bucket.empty())
        return failure("Insert S3 bucket.", P::Target, "txtS3Bucket", TargetPage::S3);
    return std::nullopt;
}

std::optional<TaskCheckFailure> checkLogMailPlan(const TaskForm& form) {
    const TGBAKTask& t = form.task;
    using P = PropertiesPage;
    if (form.logInUse()) {
        if (t.LogFileName.empty())
            return failure("Insert log file name.", P::Logging, "txtLogFile");
        const auto slash = t.LogFileName.rfind('/');
        // Example: "/var/log/q.log" gives the folder "/var/log/". "/var/log/" passes the folder
        // check and then fails as a name with no file part. Without a '/', slash is npos and slash
        // + 1 wraps to 0, which never equals a non-empty name's size.
        const std::string folder = slash == std::string::npos ? std::string() : t.LogFileName.substr(0, slash + 1);
        if (!IsFolder(folder))
            return failure("Log file folder not found.", P::Logging, "txtLogFile");
        if (slash + 1 == t.LogFileName.size())
            return failure("Insert log file name.", P::Logging, "txtLogFile");
        if (!IsFullPath(t.LogFileName))
            return failure("Log file must be a full path.", P::Logging, "txtLogFile");
    }
    if (form.mailInUse() && t.Address.empty())
        return failure("Insert e-mail address.", P::Email, "txtAddress");
    if (form.mailInUse() && t.SMTP.empty())
        return failure("Insert SMTP server.", P::Email, "txtSMTP");
    const bool anyDay = t.Monday || t.Tuesday || t.Wednesday || t.Thursday || t.Friday || t.Saturday || t.Sunday;
    // Days are required only for a file target, since scheduledOn runs a device target every day.
    if (t.File && !anyDay)
        return failure("Select at least one day.", P::BackupPlan, "chkMonday");
    return std::nullopt;
}

} // namespace

namespace TaskRules {

void optFileClick(RuleChecks& c, RuleEffects& effects) {
    enable(effects,
           {"lblLocalFolder", "txtLocalFolder", "cmdLocalFolder", "lblMirrorFolder", "txtMirrorFolder",
            "cmdMirrorFolder", "chkZipped", "lblZipPass", "txtZipPass", "chkFTPMirror1", "chkS3Upload",
            "chkVerifyRestore"},
           c.file);
    enable(effects, {"lblDevice", "txtDevice"}, c.device);
    // A file target with neither set checked gets the smart set. c is updated first so that the
    // later plainSetControls and smartSetLabel calls see the change.
    if (c.file && !c.plain && !c.smart) {
        c.smart = true;
        effects.checked.emplace_back("optSmart", true);
    }
    enable(effects, {"optPlain"}, c.file);
    plainSetControls(c, effects);
    enable(effects, {"optSmart"}, c.file);
    enable(effects, Days, c.file);
    smartSetLabel(c, effects);
}

void optPlainClick(RuleChecks& c, RuleEffects& effects) {
    plainSetControls(c, effects);
    enable(effects, Days, c.file);
    smartSetLabel(c, effects);
}

void chkUnlimitedClick(RuleChecks& c, RuleEffects& effects) {
    enable(effects, {"trkPreserved", "lblPreservedLbl"}, !c.unlimited);
}

void chkLogFileClick(RuleChecks& c, RuleEffects& effects) {
    enable(effects, {"chkSummary", "txtLogFile", "cmdLogFile", "chkEMail"}, logInUse(c));
    // The zipped log is enabled only for a log in use with Summary unchecked.
    enable(effects, {"chkZipLogFile"}, logInUse(c) && !c.summary);
    chkEMailClick(c, effects);
}

void chkEMailClick(RuleChecks& c, RuleEffects& effects) {
    enable(effects,
           {"txtAddress", "lblAddress", "txtSMTP", "lblSMTP", "txtSMTPport", "lblSMTPport", "txtSMTPuser",
            "lblSMTPuser", "txtSMTPpass", "lblSMTPpass", "txtEmailSubject", "lblEmailSubject"},
           mailInUse(c));
}

void chkZippedClick(RuleChecks& c, RuleEffects& effects) {
    const bool on = c.zipped && logInUse(c);
    enable(effects, {"chkZipLogFile"}, on);
    // Unchecking the box as it is disabled keeps a zipped log from staying checked without a
    // zipped backup or a log; c is updated too.
    if (!on && c.zipLogFile) {
        c.zipLogFile = false;
        effects.checked.emplace_back("chkZipLogFile", false);
    }
}

// Replays every handler from the current checks. chkEMailClick runs twice, once through
// chkLogFileClick, and chkZippedClick runs last, so its chkZipLogFile entry comes after the one
// chkLogFileClick gave.
void updateControlStates(RuleChecks& c, RuleEffects& effects) {
    optFileClick(c, effects);
    chkLogFileClick(c, effects);
    chkEMailClick(c, effects);
    optPlainClick(c, effects);
    chkZippedClick(c, effects);
}

} // namespace TaskRules

bool IsFullPath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

bool DatabasePathPasses(const std::string& database, const std::vector<std::string>& aliases) {
    // A name containing '@', two backslashes or ':' is taken as a connection string and passes
    // unchecked. Any other name must be a listed alias or an existing path that is not a folder.
    if (database.find('@') != std::string::npos || database.find("\\\\") != std::string::npos ||
        database.find(':') != std::string::npos)
        return true;
    return std::find(aliases.begin(), aliases.end(), database) != aliases.end() || isDatabaseFile(database);
}

std::string WithoutTrailingSeparator(std::string folder) {
    // Removes only one '/' and keeps a lone "/": "/backup/" gives "/backup", and "/a//" gives
    // "/a/".
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::optional<TaskCheckFailure> ValidateTask(TaskForm& form, const TaskCheckContext& context) {
    // The form keeps the stripped folders even when a later check fails.
    form.task.LocalFldr = WithoutTrailingSeparator(form.task.LocalFldr);
    form.task.MirrorFldr = WithoutTrailingSeparator(form.task.MirrorFldr);
    if (auto failed = checkSource(form, context))
        return failed;
    if (auto failed = checkTarget(form))
        return failed;
    if (auto failed = FtpSecurityRules::check(form.task))
        return failed;
    return checkLogMailPlan(form);
}
