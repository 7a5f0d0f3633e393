#pragma once

#include "ServiceSetup.h"

// Service operation, for a program started by systemd (NOTIFY_SOCKET set): reports its start, loads the options
// and tasks once, makes one scheduling pass per minute until SIGTERM or SIGINT, then lets the backups in progress
// finish within a bound, ends the rest and returns. Started otherwise, it logs "StartServiceCtrlDispatcher Error!"
// to the system log and returns at once. Returns the program's exit code, always 0.
int RunService(const ServiceSetup& setup = ServiceSetup());
