#pragma once

#include <string>
#include <vector>

// One place where a database server's installation keeps gbak: the installation folder, whose presence stands
// for an installed product, and the folder that holds its executables.
struct GbakLocation {
    std::string installation;
    std::string binFolder;
};

// Where gbak is looked for when no folder is configured, in this order: an InterBase installation
// (/opt/interbase), a Firebird installation (/opt/firebird), the distribution's packages (/usr). The root is
// put before every path; tests give a folder of their own, programs the empty default.
std::vector<GbakLocation> GbakLocations(const std::string& root = {});

// Name of the gbak executable inside a location's bin folder.
inline const char* const GbakExecutableName = "gbak";

// True when folder/gbak is a regular file this process may execute.
bool HasGbakExecutable(const std::string& folder);
