#pragma once

#include "KnownDatabases.h"
#include "Task.h"

#include <string>
#include <vector>

class ProfileSection;

// What the task properties dialog holds between loading and saving: the task's values as its controls show
// them. The port boxes keep their text; the confirmation box has no key; task.Enabled carries the task's
// enabled state, which has no control. The two radio pairs (file or device, plain or smart set) follow the
// dialog's radio groups: checking one unchecks its partner, unchecking one checks nothing.
struct TaskForm {
    TGBAKTask task;
    std::string confirmPassword;
    std::string ftpPort;
    std::string smtpPort;

    void setFile(bool on);
    void setDevice(bool on);
    void setPlain(bool on);
    void setSmart(bool on);

    bool fileTarget() const { return task.File; }
    bool logInUse() const { return task.LogFile; }
    bool mailInUse() const { return (task.LogFile && task.EMail) || task.EMailError; }

    bool operator==(const TaskForm&) const = default;
};

inline constexpr const char* DatabasePlaceholder = "server:/path/database.fdb";
// The first tape drive (the rewinding one) of a Linux machine.
inline constexpr const char* DefaultDevice = "/dev/st0";

// The controls of a new task: a file target, a smart set on the working days at 22.00, "Normal" priority, a
// transportable backup, "Summary only" checked, the device box the first tape drive, enabled. The database and user
// come from the scan of the known databases.
TaskForm NewTaskForm();
// A new task as the properties dialog opens it, the list of databases filled: NewTaskForm with the user the InterBase
// settings give and the database ProposedDatabase offers (never a security database), else the placeholder.
TaskForm NewTaskForm(const KnownDatabases& known, const std::vector<std::string>& aliases);

// Reads an existing task's section over the form in the dialog's loading order: a missing key leaves its control
// as it is (except the credentials, which follow the pair rule, and the port boxes, "21" and "25"); the target's,
// the log's and the mail's groups are read only when in use; the track bars keep stored values in their ranges.
// A missing section reads as a section without keys.
void ReadTaskSection(const ProfileSection* section, TaskForm& form);

// The record the core's task writer stores: the plain-set count only for a plain set, the FTP port as a decimal
// integer (21 otherwise), the SMTP port as typed (the record's integer 25 when it is not a number).
TGBAKTask TaskToSave(const TaskForm& form);

// A decimal integer of an edit box's text (digits with an optional minus, nothing else); fallback otherwise.
int32_t DecimalOr(const std::string& text, int32_t fallback);
