#pragma once

#include "ServiceSetup.h"

#include <string>
#include <vector>

// "quorsvc /install": writes the systemd unit of this program, reloads systemd and enables the unit (started
// at boot); "quorsvc /install /manual" (the manager's manual startup mode) leaves it disabled. Prints the outcome
// on standard output, and why it failed on standard error.
void InstallService(const ServiceSetup& setup = ServiceSetup(), bool automaticStart = true);

// True for the arguments "/install /manual", in any letter case.
bool IsManualInstall(const std::vector<std::string>& args);

// "quorsvc /remove": stops the service when it runs (printing a dot a second while it stops), disables it and
// deletes its unit. Prints the outcome on standard output.
void RemoveService(const ServiceSetup& setup = ServiceSetup());
