#pragma once

#include <string>

// Folder of the real executable of this process (symbolic links resolved), without a trailing slash.
std::string executableFolder();
