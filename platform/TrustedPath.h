#pragma once

#include "platform/Status.h"

#include <string>

// Whether only root can change what path names, judged as sshd's StrictModes and cron judge their files: the file
// and every folder on the way from / must be owned by root and writable by neither group nor others. A folder with
// the sticky bit (such as /tmp) may be writable by others, since its entries then belong to their owners, whose
// turn comes next. A symbolic link is judged by its folder and by what it points to; its own owner does not
// matter. A path that does not exist is fine when the folder it would be made in is.
//
// The failure names the file or folder at fault: "/home/ann/quorvel is writable by user ann".
Status CheckRootOnly(const std::string& path);

// Whether this process runs with root's rights, and so must take orders only from files CheckRootOnly accepts.
bool RunsAsRoot();
