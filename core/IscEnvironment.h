#pragma once

#include <string>

// Values of ISC_USER and ISC_PASSWORD when the program started (empty when unset).
extern std::string IscUser;
extern std::string IscPassword;

// Reads ISC_USER and ISC_PASSWORD from the process environment, once at program start.
void ReadIscEnvironment();
