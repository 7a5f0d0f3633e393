/*
 * Copies the backup file into the mirror folder under its own file name, replacing any older
 * mirror, with the mode that OwnerOnlyMode gives for the mirror folder. A missing source and a
 * failed copy are each traced and recorded as an error of the run under their own message, and the
 * run goes on.
 */
#include "MirrorStep.h"

#include "RunContext.h"
#include "platform/FileCopy.h"
#include "platform/FileFlush.h"
#include "platform/SystemError.h"

#include <sys/stat.h>

std::string MirrorFileName(const std::string& backupFile, const std::string& mirrorFolder) {
    auto slash = backupFile.rfind('/');
    // "/data/db.fbk" with "/mirror" gives "/mirror/db.fbk"; a name without a slash is used whole.
    return mirrorFolder + "/" + (slash == std::string::npos ? backupFile : backupFile.substr(slash + 1));
}

void MirrorBackup(RunContext& run, const std::string& backupFile, const std::string& mirrorFolder) {
    struct stat st {};
    if (::stat(backupFile.c_str(), &st) != 0) {
        run.Trace("Can't find backup file to be mirrored.");
        run.AddRunError("Mirror step: Backup file to be mirrored not found.");
        return;
    }
    // The copy holds the whole database: its owner's only, whatever the source's mode.
    const std::string target = MirrorFileName(backupFile, mirrorFolder);
    const int error = CopyFileReplacing(backupFile, target, OwnerOnlyMode(FolderOf(target)));
    if (error == 0) {
        run.Trace("Backup file mirrored.");
        return;
    }
    run.Trace("Can't mirror backup file. Error: " + SystemErrorText(error));
    run.AddRunError("Mirror step: Error executing mirror. Error: " + SystemErrorText(error));
}
