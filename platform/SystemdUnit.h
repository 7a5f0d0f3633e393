#pragma once

#include "platform/Status.h"

#include <string>

// ExecStart's program for a unit file: the path, quoted when it holds a blank, "%" written as "%%". Fails with the
// reason when systemd cannot take the path: not absolute, a control character, a quote, an apostrophe or a
// backslash (systemd refuses them in a program path), a dollar sign (refused here: systemd reads "$" as a
// variable in a command line and leaves it alone only in the program path, so no escaping is right everywhere),
// or bytes that are not UTF-8 (systemd ignores such a line).
Result<std::string> SystemdExecStart(const std::string& executablePath);

// The service's unit file for the program at executablePath, from the template dist/quorsvc.service.in.
Result<std::string> SystemdUnitText(const std::string& executablePath, int timeoutStopSeconds);
