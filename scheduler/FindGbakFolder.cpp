/*
 * Scans the locations in order and stops at the first existing installation whose bin folder holds
 * gbak.
 */
#include "FindGbakFolder.h"

#include "core/Trace.h"
#include "platform/FileKind.h"

#include <tuple>

void FindGbakFolder(SchedulerOptions& options, const std::vector<GbakLocation>& locations) {
    for (const GbakLocation& location : locations) {
        if (!IsFolder(location.installation))
            continue;
        if (HasGbakExecutable(location.binFolder)) {
            options.GBAKFldr = location.binFolder;
            return;
        }
        std::ignore = WriteTrace(options.Trace, "Incorrect GBAK.EXE path.");
    }
    // Reached only when no location qualified, so a value left in GBAKFldr never survives a failed
    // search.
    options.GBAKFldr.clear();
}
