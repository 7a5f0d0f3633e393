#pragma once

#include <string>

// Folder of the running program's executable (no trailing slash). The configuration file, the trace log,
// the error logs and the task lock files live there. Tests may point it elsewhere.
std::string programFolder();
void setProgramFolder(const std::string& folder);

// programFolder() + "/" + name
std::string programFile(const std::string& name);

// Path of the configuration file "QUORMAN.CFG" beside the program.
std::string configPath();
