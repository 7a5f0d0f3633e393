#pragma once

#include <string>
#include <strings.h>

// A command-line verb such as "/install", in any letter case.
inline bool IsVerb(const std::string& arg, const char* verb) {
    return ::strcasecmp(arg.c_str(), verb) == 0;
}
