/*
 * Fills TGBAKTask records for tests and writes them, with the scheduler options, into a
 * configuration file. BackupTask makes the base task; UploadTo and MailThrough add an FTP or
 * e-mail destination on 127.0.0.1. WriteTestConfiguration writes options and tasks through the
 * program's own writers, then adds MailCAFile in a second pass with ProfileStore.
 */
#include "TestTasks.h"

#include "Firebird.h"
#include "core/ConfigWriter.h"
#include "core/ProfileStore.h"

TGBAKTask BackupTask(const std::string& database, const std::string& backupFolder, int hour, int minute) {
    TGBAKTask task;
    task.Database = database;
    task.UserName = firebird::User;
    task.Password = firebird::Password;
    task.File = true;
    task.LocalFldr = backupFolder;
    task.Plain = true;
    task.Preserved = 1;
    task.Monday = task.Tuesday = task.Wednesday = task.Thursday = task.Friday = task.Saturday = task.Sunday = true;
    task.Time = hour;
    task.Minute = minute;
    task.Priority = 1;
    task.Enabled = true;
    return task;
}

void UploadTo(TGBAKTask& task, int port, const std::string& user, const std::string& password,
              const std::string& folder) {
    task.FTPMirror1 = true;
    task.FTPhost = "127.0.0.1";
    task.FTPport = port;
    task.FTPuser = user;
    task.FTPpass = password;
    task.FTPfolder = folder;
    task.FTPpassive = true;
}

void MailThrough(TGBAKTask& task, int port, const std::string& address, const std::string& user,
                 const std::string& password) {
    task.EMail = task.EMailError = true;
    task.Address = address;
    task.SMTP = "127.0.0.1";
    task.SMTPport = port;
    // Without a user, the task keeps its credentials and MailSecurity; the header ties a given
    // user to STARTTLS, which the value 2 selects here.
    if (!user.empty()) {
        task.SMTPuser = user;
        task.SMTPpass = password;
        task.MailSecurity = 2;
    }
}

Status WriteTestConfiguration(const std::string& path, const SchedulerOptions& options,
                              const std::vector<std::pair<int, TGBAKTask>>& tasks, const std::string& caFile) {
    if (Status written = WriteOptions(path, options, ConfigContext{}); !written)
        return written;
    // Each task is written under its number, and the first failed write ends the function.
    for (const auto& [number, task] : tasks)
        if (Status written = WriteTask(path, std::to_string(number), task, ConfigContext{}); !written)
            return written;
    if (caFile.empty())
        return Status::success();
    // The file is loaded again after the writers above, so the extra key is added to the [Options]
    // section they wrote and saved together with it.
    ProfileStore store;
    if (Status loaded = store.load(path); !loaded)
        return loaded;
    if (Status set = store.section("Options").writeString("MailCAFile", caFile); !set)
        return set;
    return store.save(path);
}
