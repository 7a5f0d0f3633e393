#pragma once

#include "core/SchedulerOptions.h"
#include "platform/GbakLocations.h"

#include <vector>

// Fills options.GBAKFldr, in memory only, with the bin folder of the first installed location that holds gbak.
// A location whose installation folder exists but whose bin folder lacks gbak is traced "Incorrect GBAK.EXE
// path." and passed over. GBAKFldr stays empty when no location holds gbak. Called only while GBAKFldr is
// empty: a configured folder is used unchanged.
void FindGbakFolder(SchedulerOptions& options, const std::vector<GbakLocation>& locations = GbakLocations());
