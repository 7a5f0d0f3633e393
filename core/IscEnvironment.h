#pragma once

#include <string>

// The values of ISC_USER and ISC_PASSWORD a task takes instead of its own when it says so (UseISC_USER,
// UseISC_PASSWORD).
struct IscCredentials {
    std::string user;
    std::string password;
};

// ISC_USER and ISC_PASSWORD of the process environment (empty when unset); the program reads them once at start
// and passes them to whatever loads tasks.
IscCredentials ReadIscEnvironment();
