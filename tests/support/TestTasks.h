#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"
#include "platform/Status.h"

#include <string>
#include <utility>
#include <vector>

// The task the run, service, end-to-end and fault tests build on: database backed up by the real gbak as SYSDBA
// into a plain set of one slot in backupFolder, every day at hour:minute, enabled, normal priority.
TGBAKTask BackupTask(const std::string& database, const std::string& backupFolder, int hour = 0, int minute = 0);

// Adds the upload to an FTP peer on 127.0.0.1 (passive mode) into its folder.
void UploadTo(TGBAKTask& task, int port, const std::string& user, const std::string& password,
              const std::string& folder);

// Adds the log and error e-mails to address through an SMTP peer on 127.0.0.1 (STARTTLS when a user is given).
void MailThrough(TGBAKTask& task, int port, const std::string& address, const std::string& user = {},
                 const std::string& password = {});

// Writes QUORMAN.CFG at path with options and the numbered tasks; with caFile, the [Options] key MailCAFile
// (which the manager has no field for: an administrator adds it by hand).
Status WriteTestConfiguration(const std::string& path, const SchedulerOptions& options,
                              const std::vector<std::pair<int, TGBAKTask>>& tasks, const std::string& caFile = {});
