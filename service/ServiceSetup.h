#pragma once

#include "platform/ServiceControl.h"
#include "platform/SystemLog.h"

#include <chrono>
#include <string>

// Identifier of the service's system log records.
inline const char* const ServiceLogIdentifier = "Quorsvc";

// How a stop treats backups in progress: they get grace to finish; then their programs are ended (the runner
// allows RunEndGrace before it kills them) and the runs get cleanup to remove their temporary files.
struct StopBounds {
    std::chrono::milliseconds grace;
    std::chrono::milliseconds cleanup;
};

// Where the service program meets systemd and the system log, and its stop bounds. The product uses the
// defaults; tests build a program that gives places of its own.
struct ServiceSetup {
    // Its timeoutStopSeconds is replaced by ServiceTimeoutStopSeconds(stop) when "/install" writes the unit.
    SystemdSetup systemd;
    std::string logSocket = SystemLogSocket;
    StopBounds stop = {std::chrono::seconds(30), std::chrono::seconds(10)};
};

// Seconds systemd waits for the stop before it kills the unit's processes: every bound above plus a margin.
int ServiceTimeoutStopSeconds(const StopBounds& bounds);

// Writes one error record to the system log: "Quorsvc error: <number>: <message>".
void LogServiceError(const ServiceSetup& setup, const std::string& message, int number = 0);
