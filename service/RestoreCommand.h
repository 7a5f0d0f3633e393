#pragma once

#include <string>
#include <vector>

// "quorsvc /restore N /list" and "quorsvc /restore N [BACKUP] DATABASE [/replace]": lists task N's backups, or
// restores one of them (BACKUP: a file, or a slot name as /list shows it; default the newest backup) into DATABASE
// with the task's credentials. args are the program's arguments after its own name.
// Returns 0 when the list was printed or the database restored, 1 when the restore failed or was refused (the
// reason on standard error and in the trace), 2 when the arguments are wrong or there is no such task or backup.
// An interrupt (SIGINT, SIGTERM, SIGHUP) stops gbak and removes the partial database.
int RestoreCommand(const std::vector<std::string>& args);

// True for "/restore" in any letter case.
bool IsRestoreCommand(const std::string& arg);
