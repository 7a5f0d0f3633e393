/*
 * Builds the fixed gbak search list under a root and tests whether a folder holds an executable
 * gbak.
 */
#include "GbakLocations.h"

#include "platform/FileKind.h"

std::vector<GbakLocation> GbakLocations(const std::string& root) {
    return {
        {root + "/opt/interbase", root + "/opt/interbase/bin"},
        {root + "/opt/firebird", root + "/opt/firebird/bin"},
        {root + "/usr", root + "/usr/bin"},
    };
}

bool HasGbakExecutable(const std::string& folder) {
    return IsExecutableFile(folder + "/" + GbakExecutableName);
}
