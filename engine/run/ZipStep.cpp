#include "ZipStep.h"

#include "engine/gbak/GbakCommand.h"
#include "engine/zip/ZipArchive.h"
#include "engine/zip/ZipDeflateSource.h"
#include "platform/FileFlush.h"
#include "platform/FileKind.h"
#include "platform/SystemError.h"
#include "platform/ThreadPriority.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

ArchiveFlush archiveFlush = FlushFileAndFolder;

std::string fileNamePart(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The backup, and the run log as GBAK left it (its summary comes later) when the task zips it and it exists:
// a missing run log must not keep the backup from being zipped. Two entries never share a name: the later one
// would replace the backup inside the archive, so a run log named like the backup gets ".log" appended.
std::vector<ZipInput> filesToZip(const RunContext& ctx) {
    const std::string& backup = ctx.FinalFileName;
    std::vector<ZipInput> files{{backup, fileNamePart(backup)}};
    ctx.Trace("Trying to add partial Log file to zip backup file.");
    const std::string& log = ctx.Task.LogFileName;
    if (!log.empty() && ctx.Task.ZipLogFile && IsRegularFile(log)) {
        std::string name = fileNamePart(log);
        if (name == files.front().name)
            name += ".log";
        files.push_back({log, name});
    }
    return files;
}

// What was compressed while GBAK wrote stands for the backup only while the backup is that very file, unchanged.
std::shared_ptr<const DeflatedFile> stillTheBackup(const RunContext& ctx,
                                                   std::shared_ptr<const DeflatedFile> deflated) {
    struct stat st {};
    if (!deflated)
        return nullptr;
    if (::stat(ctx.FinalFileName.c_str(), &st) == 0 && st.st_dev == deflated->device && st.st_ino == deflated->inode &&
        static_cast<std::uint64_t>(st.st_size) == deflated->size && st.st_mtime == deflated->mtime)
        return deflated;
    ctx.Trace("The backup file changed since GBAK.EXE wrote it; compressing it again.");
    return nullptr;
}

// The backup is deleted only once the archive, read back, holds all of it and is on disk.
bool archiveIsSafe(RunContext& ctx, const std::string& archive) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(ctx.FinalFileName, ec);
    const Status complete =
        ec ? Status::failure(ec.message())
           : CheckEntry(archive, fileNamePart(ctx.FinalFileName), static_cast<unsigned long long>(size));
    if (!complete) {
        ctx.Trace("Zip error: " + complete.error());
        ctx.AddRunError("Zip step: The zip file holds no complete copy of the backup file. The backup file was kept.");
        return false;
    }
    if (const int error = archiveFlush(archive); error != 0) {
        ctx.Trace("Can't flush zip file to disk. Error: " + SystemErrorText(error));
        ctx.AddRunError("Zip step: Error flushing zip file to disk. Error: " + SystemErrorText(error) +
                        ". The backup file was kept.");
        return false;
    }
    return true;
}

void removeZippedBackup(RunContext& ctx) {
    ctx.Trace("Trying to delete backup file after zip compression.");
    if (unlink(ctx.FinalFileName.c_str()) == 0) {
        ctx.Trace("Backup file deleted after zip compression.");
    } else {
        ctx.Trace("Can't delete backup file after zip compression.");
        ctx.AddRunError("Zip step: Error removing backup file after zip compression. Possible file corrupted or "
                        "security problem.");
    }
}

} // namespace

void ZipBackup(RunContext& ctx, std::shared_ptr<const DeflatedFile> deflated) {
    const std::string archive = ctx.FinalFileName + ".zip";
    if (!IsRegularFile(ctx.FinalFileName)) {
        ctx.Trace("Can't find backup file to zip.");
        ctx.AddRunError("Zip step: Backup file to be zipped not found.");
        return;
    }
    ctx.Trace("Trying to zip backup file.");
    std::vector<ZipInput> files = filesToZip(ctx);
    files.front().deflated = stillTheBackup(ctx, std::move(deflated));
    if (std::optional<std::string> damaged = DamagedArchive(archive))
        ctx.Trace("The zip file in the slot can't be read (" + *damaged + "); a new one takes its place.");
    // Success is the library's own report that it wrote and closed the archive: an archive of the slot
    // from an earlier run exists whatever happened now.
    const DeflateSettings settings = RunDeflateSettings(ctx);
    const Status zipped =
        RunAtPriority(settings.priority, [&] { return AddToZip(archive, files, ctx.Task.ZIPpass, settings); });
    if (!zipped) {
        ctx.Trace("Zip not wrote.");
        ctx.Trace("Zip error: " + zipped.error());
        ctx.AddRunError("Zip step: Error zipping backup file. Possible file corrupted or security problem.");
        return;
    }
    ctx.Trace("Zip wrote.");
    if (!archiveIsSafe(ctx, archive))
        return;
    removeZippedBackup(ctx);
    ctx.FinalFileName = archive;
}

DeflateSettings RunDeflateSettings(const RunContext& ctx) {
    const ProcessPriority priority = PriorityFromTask(ctx.Task.Priority);
    DeflateSettings settings;
    settings.priority.niceValue = priority.niceValue;
    settings.priority.idleIoClass = priority.idleIoClass;
    return settings;
}

ArchiveFlush SetArchiveFlush(ArchiveFlush flush) {
    return std::exchange(archiveFlush, flush);
}
