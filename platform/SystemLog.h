#pragma once

#include <string>

// Where system log records go: the local syslog socket, read by journald or a syslog daemon.
inline const char* const SystemLogSocket = "/dev/log";

// Sends one record of priority error (facility daemon) tagged identifier[pid] to the system log socket at
// socketPath. A missing log socket loses the record silently, as syslog(3) does; returns whether it was sent.
bool WriteSystemLogError(const std::string& identifier, const std::string& message,
                         const std::string& socketPath = SystemLogSocket);
