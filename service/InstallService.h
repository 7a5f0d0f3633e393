#pragma once

#include "ServiceSetup.h"

#include <string>
#include <vector>

// "quorsvc /install": writes the systemd unit of this program, reloads systemd and enables the unit (started
// at boot); "quorsvc /install /manual" (the manager's manual startup mode) leaves it disabled. A program, folder or
// configuration that others than root may change is refused (core/RootTrust.h). Prints the outcome on standard
// output, and why it failed on standard error. Returns the exit code: 0 when the unit is installed, 1 otherwise.
int InstallService(const ServiceSetup& setup = ServiceSetup(), bool automaticStart = true);

// True for the arguments "/install /manual", in any letter case.
bool IsManualInstall(const std::vector<std::string>& args);

// "quorsvc /remove": stops the service when it runs (printing a dot a second while it stops), disables it and
// deletes its unit. Prints the outcome on standard output. Returns the exit code: 0 when the unit is removed, 1
// otherwise.
int RemoveService(const ServiceSetup& setup = ServiceSetup());
