#pragma once

#include <string>

// The system's message text for an errno value, trailing blanks and full stops removed.
std::string SystemErrorText(int error);
