/*
 * Holds the state of the task properties dialog. NewTaskForm fills a new task's defaults,
 * ReadTaskSection lays an existing section's keys over those values, and TaskToSave turns the form
 * back into the record to store. The readers pass each control's current value as the key's
 * default, so any key the section lacks keeps the value the form already had. The set* methods
 * keep each radio pair exclusive, and the readers go through them so that a stored pair resolves
 * the way the dialog would show it.
 */
#include "TaskForm.h"

#include "ProfileStore.h"
#include "Scrambler.h"

#include <algorithm>
#include <charconv>

void TaskForm::setFile(bool on) {
    task.File = on;
    if (on)
        task.Device = false;
}

void TaskForm::setDevice(bool on) {
    task.Device = on;
    if (on)
        task.File = false;
}

void TaskForm::setPlain(bool on) {
    task.Plain = on;
    if (on)
        task.Smart = false;
}

void TaskForm::setSmart(bool on) {
    task.Smart = on;
    if (on)
        task.Plain = false;
}

TaskForm NewTaskForm() {
    TaskForm form;
    TGBAKTask& t = form.task;
    t.File = true;
    t.DeviceName = DefaultDevice;
    t.Summary = true;
    t.Transportable = true;
    t.Priority = 1;
    t.Preserved = 1;
    t.Time = 22;
    t.Minute = 0;
    t.Smart = true;
    t.Monday = t.Tuesday = t.Wednesday = t.Thursday = t.Friday = true;
    t.MailSecurity = 0;
    t.Enabled = true;
    return form;
}

TaskForm NewTaskForm(const KnownDatabases& known, const std::vector<std::string>& aliases) {
    TaskForm form = NewTaskForm();
    form.task.UserName = known.user;
    form.task.Database = ProposedDatabase(known, aliases);
    return form;
}

namespace {

// The pair rule: the Base64 key whenever it exists (even empty), else the older raw key, else empty.
std::string credential(const ProfileSection& s, const char* base64Key, const char* rawKey) {
    if (auto encoded = s.value(base64Key))
        return Unscramble(*encoded, true);
    return Unscramble(s.readString(rawKey), false);
}

void text(const ProfileSection& s, const char* key, std::string& value) {
    // A missing key returns the control's current value, so the form keeps what it already showed.
    value = s.readString(key, value);
}

void flag(const ProfileSection& s, const char* key, bool& value) {
    value = s.readBool(key, value);
}

// A track bar or a radio group holds its position within its range.
void position(const ProfileSection& s, const char* key, int32_t& value, int32_t low, int32_t high) {
    // Example: a stored Time of 25 becomes 23, and a Priority of -1 becomes 0.
    value = std::clamp(s.readInt(key, value), low, high);
}

void readTarget(const ProfileSection& s, TaskForm& form) {
    TGBAKTask& t = form.task;
    // Device is read after File, so when both are stored true, setDevice clears File and the
    // device target wins. When both are false, neither target is set and the device name is read.
    form.setFile(s.readBool("File", t.File));
    form.setDevice(s.readBool("Device", t.Device));
    if (form.fileTarget()) {
        text(s, "LocalFldr", t.LocalFldr);
        text(s, "MirrorFldr", t.MirrorFldr);
        flag(s, "Zipped", t.Zipped);
        t.ZIPpass = Unscramble(s.readString("ZIPpass64"), true);
        flag(s, "FTPMirror1", t.FTPMirror1);
        text(s, "FTPhost", t.FTPhost);
        // The port box gets the number as text; when the key is absent it gets "21".
        form.ftpPort = std::to_string(s.readInt("FTPport", 21));
        t.FTPuser = Unscramble(s.readString("FTPuser64"), true);
        t.FTPpass = Unscramble(s.readString("FTPpass64"), true);
        text(s, "FTPfolder", t.FTPfolder);
        flag(s, "FTPpassive", t.FTPpassive);
        // Kept as stored: a number the choice box does not know shows no choice, and saving asks for one.
        t.FTPSecurity = s.readInt("FTPSecurity", 0);
        text(s, "FTPCAFile", t.FTPCAFile);
        text(s, "SFTPHostKey", t.SFTPHostKey);
        text(s, "SFTPKeyFile", t.SFTPKeyFile);
        t.SFTPKeyPass = Unscramble(s.readString("SFTPKeyPass64"), true);
        flag(s, "VerifyRestore", t.VerifyRestore);
        flag(s, "S3Upload", t.S3Upload);
        text(s, "S3Endpoint", t.S3Endpoint);
        text(s, "S3Region", t.S3Region);
        text(s, "S3Bucket", t.S3Bucket);
        text(s, "S3Prefix", t.S3Prefix);
        t.S3AccessKey = Unscramble(s.readString("S3AccessKey64"), true);
        t.S3SecretKey = Unscramble(s.readString("S3SecretKey64"), true);
        flag(s, "S3PathStyle", t.S3PathStyle);
        text(s, "S3CAFile", t.S3CAFile);
    } else {
        text(s, "DeviceName", t.DeviceName);
    }
}

void readLogAndMail(const ProfileSection& s, TaskForm& form) {
    TGBAKTask& t = form.task;
    // EMailError and LogFile are read first because logInUse and mailInUse depend on them. EMail
    // is read only when the log is in use, so otherwise mailInUse sees the form's current EMail.
    flag(s, "EMailError", t.EMailError);
    flag(s, "LogFile", t.LogFile);
    if (form.logInUse()) {
        flag(s, "Summary", t.Summary);
        text(s, "LogFileName", t.LogFileName);
        flag(s, "EMail", t.EMail);
        flag(s, "ZipLogFile", t.ZipLogFile);
    }
    if (form.mailInUse()) {
        text(s, "Address", t.Address);
        text(s, "SMTP", t.SMTP);
        // Read as text rather than as an integer, so whatever the writer stored as typed shows
        // again; when the key is absent it gives "25".
        form.smtpPort = s.readString("SMTPport", "25");
        t.SMTPuser = credential(s, "SMTPuser64", "SMTPuser");
        t.SMTPpass = credential(s, "SMTPpass64", "SMTPpass");
        text(s, "EmailSubject", t.EmailSubject);
        position(s, "MailSecurity", t.MailSecurity, 0, 2);
    }
}

void readPlan(const ProfileSection& s, TaskForm& form) {
    TGBAKTask& t = form.task;
    // Preserved is read only for a plain set of a file target, and before Smart. If Smart is also
    // stored true, setSmart clears Plain again, and TaskToSave then stores Preserved as 0.
    form.setPlain(s.readBool("Plain", t.Plain));
    if (form.fileTarget() && t.Plain)
        position(s, "Preserved", t.Preserved, 1, 365);
    form.setSmart(s.readBool("Smart", t.Smart));
    for (auto [key, day] : {std::pair{"Monday", &t.Monday},
                            {"Tuesday", &t.Tuesday},
                            {"Wednesday", &t.Wednesday},
                            {"Thursday", &t.Thursday},
                            {"Friday", &t.Friday},
                            {"Saturday", &t.Saturday},
                            {"Sunday", &t.Sunday}})
        flag(s, key, *day);
    position(s, "Time", t.Time, 0, 23);
    position(s, "Minute", t.Minute, 0, 59);
    flag(s, "UnlimitedPlainSet", t.UnlimitedPlainSet);
}

} // namespace

void ReadTaskSection(const ProfileSection* section, TaskForm& form) {
    const ProfileSection none;
    const ProfileSection& s = section ? *section : none;
    TGBAKTask& t = form.task;
    text(s, "Database", t.Database);
    t.UserName = credential(s, "UserName64", "UserName");
    t.Password = credential(s, "Password64", "Password");
    // Filling the confirmation box with the loaded password lets an unchanged dialog pass the
    // confirmation check in ValidateTask.
    form.confirmPassword = t.Password;
    readTarget(s, form);
    for (auto [key, option] : {std::pair{"UseServiceManager", &t.UseServiceManager},
                               {"Compressed", &t.Compressed},
                               {"Garbage", &t.Garbage},
                               {"Checksum", &t.Checksum},
                               {"Limbo", &t.Limbo},
                               {"Metadata", &t.Metadata},
                               {"Transportable", &t.Transportable}})
        flag(s, key, *option);
    position(s, "Priority", t.Priority, 0, 2);
    readLogAndMail(s, form);
    readPlan(s, form);
    text(s, "BeforeExecute", t.BeforeExecute);
    text(s, "AfterExecute", t.AfterExecute);
    text(s, "SkipData", t.SkipData);
    flag(s, "UseISC_USER", t.UseISC_USER);
    flag(s, "UseISC_PASSWORD", t.UseISC_PASSWORD);
    t.PingURL = Unscramble(s.readString("PingURL64"), true);
    t.WebhookURL = Unscramble(s.readString("WebhookURL64"), true);
    // Unlike the other keys, this default is true rather than the form's current value, so a
    // section without the key loads as enabled.
    t.Enabled = s.readBool("Enabled", true);
}

// Examples: "-12" gives -12, while "+12", " 12", "12a", "" and "99999999999" (out of range) all
// give the fallback.
int32_t DecimalOr(const std::string& text, int32_t fallback) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && begin != end ? value : fallback;
}

TGBAKTask TaskToSave(const TaskForm& form) {
    TGBAKTask t = form.task;
    t.Preserved = t.Plain ? t.Preserved : 0;
    t.FTPport = DecimalOr(form.ftpPort, 21);
    t.SMTPport = DecimalOr(form.smtpPort, 25);
    // The typed text always goes along, so the writer stores it under SMTPport; the integer is
    // only the record's value for text that is not a number.
    t.SMTPportText = form.smtpPort;
    return t;
}
