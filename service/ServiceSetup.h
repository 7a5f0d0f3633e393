#pragma once

#include "platform/ServiceManager.h"

#include <chrono>
#include <string>

// Name under which systemd knows the service, and the identifier of its system log records.
inline const char* const ServiceUnitName = "quorsvc.service";
inline const char* const ServiceLogIdentifier = "Quorsvc";

// How a stop treats backups in progress: they get StopGrace to finish; then their programs are ended (the run
// registry allows RunEndGrace before it kills them) and the runs get StopCleanup to remove their temporary files.
struct StopBounds {
    std::chrono::milliseconds grace;
    std::chrono::milliseconds cleanup;
};
StopBounds ServiceStopBounds();
// Seconds systemd waits for the stop before it kills the unit's processes: every bound above plus a margin.
int ServiceTimeoutStopSeconds();

// Where the program meets systemd and the system log. The product uses the system's places; the test build of
// the program (QUORVEL_SERVICE_TEST_BUILD) uses places in its own folder.
SystemdSetup ServiceSystemdSetup();
std::string ServiceLogSocket();

// The unit file for the program at executablePath, from the template dist/quorsvc.service.in. Empty when the path
// cannot stand in a unit file (a control character).
std::string ServiceUnitText(const std::string& executablePath);
// ExecStart's program: quoted when it holds a blank; backslashes, quotes, "%" and "$" escaped for systemd.
std::string UnitExecStart(const std::string& executablePath);

// Writes one error record to the system log: "Quorsvc error: <number>: <message>".
void LogServiceError(const std::string& message, int number = 0);
