#pragma once

#include <string>

// True when the program was started by systemd as a notify service (NOTIFY_SOCKET is set).
bool StartedByServiceManager();
// Sends one state report ("READY=1", "STOPPING=1", "EXTEND_TIMEOUT_USEC=...", "STATUS=...") to systemd.
// Returns whether it was delivered.
bool NotifyServiceManager(const std::string& state);
