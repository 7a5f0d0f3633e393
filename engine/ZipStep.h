#pragma once

#include "RunContext.h"

// Packs the backup ctx.FinalFileName (and the partial run log when the task asks for it) into the archive
// ctx.FinalFileName + ".zip", replacing entries of the same names in an archive the slot already has.
// Only when the zip library has written the archive is the unzipped backup deleted and ".zip" appended to
// ctx.FinalFileName; otherwise the backup stays as it was and the failure is recorded.
void ZipBackup(RunContext& ctx);
