#pragma once

#include "RunContext.h"
#include "engine/zip/ZipBlockDeflater.h"

#include <memory>
#include <string>

struct DeflatedFile;

// Packs the backup ctx.FinalFileName (and the partial run log when the task asks for it) into the archive
// ctx.FinalFileName + ".zip", replacing entries of the same names in an archive the slot already has.
// Only when the zip library has written the archive, the archive read back holds the whole backup under its
// name and the archive is flushed to disk (file and folder) is the unzipped backup deleted and ".zip" appended
// to ctx.FinalFileName; otherwise the backup stays as it was and the failure is recorded. A run log named like
// the backup is stored as "<name>.log". deflated: the backup already compressed while GBAK wrote it; used only
// when it is still the same file (otherwise the backup is compressed now).
void ZipBackup(RunContext& ctx, std::shared_ptr<const DeflatedFile> deflated = nullptr);

// How the run compresses its backup: the default settings, with the task's priority for every thread that
// compresses, reads or writes the backup and the archive, as GBAK gets it.
DeflateSettings RunDeflateSettings(const RunContext& ctx);

// The flush of the written archive: 0 or the errno. Tests replace it to watch when it runs; returns the
// previous one.
using ArchiveFlush = int (*)(const std::string& archivePath);
ArchiveFlush SetArchiveFlush(ArchiveFlush flush);
