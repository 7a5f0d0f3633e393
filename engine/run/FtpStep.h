#pragma once

#include "RunContext.h"

// Uploads the run's current backup file (ctx.FinalFileName) to the task's FTP server, under its own file name,
// into FTPfolder when one is set, by FTP, FTPS or SFTP as FTPSecurity says. A failed connection (for FTPS and
// SFTP also an untrusted certificate or host key), a refused folder, a refused or broken transfer and a proxy type
// that cannot be used are recorded as errors of the run, which then goes on.
// The file is sent under a temporary name and renamed once complete, so the server never shows a truncated
// file under the backup's name.
void UploadBackup(RunContext& ctx);

// Connects to the task's SFTP server (through the proxy of the options, as an upload would) only to learn its
// host key, for the user to confirm before it is pinned: its fingerprint as `ssh-keygen -lf` prints it, or why
// there is none. No key is trusted on the way, so the login is never sent.
Result<std::string> FetchSftpHostKey(const TGBAKTask& task, const SchedulerOptions& options);
