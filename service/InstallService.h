#pragma once

#include "ServiceSetup.h"

// "quorsvc /install": writes the systemd unit of this program, reloads systemd and enables the unit (started
// at boot). Prints the outcome on standard output, and why it failed on standard error.
void InstallService(const ServiceSetup& setup = ServiceSetup());

// "quorsvc /remove": stops the service when it runs (printing a dot a second while it stops), disables it and
// deletes its unit. Prints the outcome on standard output.
void RemoveService(const ServiceSetup& setup = ServiceSetup());
