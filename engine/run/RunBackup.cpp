#include "RunBackup.h"

#include "FtpStep.h"
#include "MailStep.h"
#include "MirrorStep.h"
#include "RunContext.h"
#include "S3Step.h"
#include "ZipStep.h"
#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/Trace.h"
#include "engine/gbak/BackupNaming.h"
#include "engine/gbak/GbakCommand.h"
#include "engine/gbak/VerifyRestore.h"
#include "engine/zip/GrowingFileDeflater.h"
#include "platform/FileFlush.h"
#include "platform/FileKind.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"
#include "platform/WriteBack.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Appends text to the file; 0 or the errno. A file of the program's own beside it (ownFile) is created when
// missing and never opened through a symbolic link, which someone could have planted there.
int appendText(const std::string& path, const std::string& text, bool ownFile) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (ownFile ? O_CREAT | O_NOFOLLOW : 0), 0600));
    if (!fd)
        return errno;
    if (!WriteAll(fd.get(), text))
        return errno;
    return fd.close() ? 0 : errno;
}

void prepareRunLog(RunContext& run) {
    if (!run.Task.LogFile || !NameExists(run.Task.LogFileName))
        return;
    run.Trace("Trying to delete old log file.");
    if (::unlink(run.Task.LogFileName.c_str()) == 0) {
        run.Trace("Old log file deleted.");
        return;
    }
    run.Trace("Can't delete old log file.");
    run.AddRunError("Clean step: Error deleting old log file. Possible file corrupted or security problem.");
}

LaunchRequest launchWithPriority(const RunContext& run) {
    LaunchRequest launch;
    ProcessPriority priority = PriorityFromTask(run.Task.Priority);
    launch.niceValue = priority.niceValue;
    launch.idleIoClass = priority.idleIoClass;
    return launch;
}

// What AfterExecute learns of the run so far, added to the program's environment in place of any inherited
// QUORVEL_ variable: the task's number, the result (OK or Errors: a stopping run does not start AfterExecute),
// the backup file's name in its slot (or the device), the archive when one was written (the backup file is
// then gone), and the first error line.
std::vector<std::string> outcomeEnvironment(const RunContext& run) {
    std::vector<std::string> environment;
    for (std::string& entry : CurrentEnvironment())
        if (!entry.starts_with("QUORVEL_"))
            environment.push_back(std::move(entry));
    const bool archived = run.Task.File && run.Task.Zipped && run.FinalFileName.ends_with(".zip");
    std::string backup = run.Task.File ? run.FinalFileName : run.Task.DeviceName;
    if (archived)
        backup = run.PlannedFileName;
    environment.push_back("QUORVEL_TASK=" + std::to_string(run.TaskNumber));
    environment.push_back(std::string("QUORVEL_RESULT=") + (run.RunErrors.empty() ? "OK" : "Errors"));
    environment.push_back("QUORVEL_BACKUP_FILE=" + backup);
    environment.push_back("QUORVEL_ARCHIVE=" + (archived ? run.FinalFileName : std::string()));
    environment.push_back("QUORVEL_ERROR=" + (run.RunErrors.empty() ? std::string() : run.RunErrors.front()));
    return environment;
}

// BeforeExecute and AfterExecute: the stored text split into program and arguments.
void runUserProgram(RunContext& run, ChildSlot& children, const std::string& step, const std::string& command) {
    if (command.empty())
        return;
    run.Trace("Trying to run " + step + " program: " + command);
    LaunchRequest launch = launchWithPriority(run);
    if (step == "AfterExecute")
        launch.environment = outcomeEnvironment(run);
    launch.arguments = SplitCommandLine(command);
    launch.program = launch.arguments.empty() ? std::string() : launch.arguments.front();
    auto waiting = [&] { run.Trace("Waiting for " + step + " program ending."); };
    ProcessResult result =
        launch.program.empty() ? ProcessResult{false, ENOENT, 0} : RunAndWaitProcess(launch, &children, waiting);
    if (!result.started) {
        run.Trace("Can't run " + step + " program.");
        run.AddRunError(step + " step: Error " + std::to_string(result.error));
        return;
    }
    run.Trace(step + " program ended.");
}

// "12.3 s"
std::string secondsText(std::chrono::milliseconds duration) {
    long long tenths = (duration.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The GBAK run; nothing when GBAK could not be started. While GBAK writes a backup file, what it has written is
// already sent towards the disk, so the flush before the file replaces the previous backup is short.
std::optional<int> runGbak(RunContext& run, ChildSlot& children, const GbakCommand& command,
                           const std::string& temporaryFileName) {
    std::optional<GrowingFileWriteBack> writeBack;
    if (!temporaryFileName.empty())
        writeBack.emplace(temporaryFileName);
    run.Trace("Trying to execute GBAK.EXE (" + command.maskedText + ").");
    LaunchRequest launch = launchWithPriority(run);
    launch.program = command.program;
    launch.arguments = command.arguments;
    launch.environment = ChildEnvironment(CurrentEnvironment(), command.credentials);
    // The backup holds the whole database: whatever GBAK creates is its owner's only, whatever our umask.
    launch.fileCreationMask = 077;
    ProcessResult result =
        RunAndWaitProcess(launch, &children, [&] { run.Trace("Waiting for GBAK.EXE execution end."); });
    if (!result.started && children.stopped()) {
        run.Trace("GBAK.EXE not run: the program is stopping.");
        run.AddRunError("GBAK execution step: GBAK.EXE not run because the program is stopping.");
        return std::nullopt;
    }
    if (!result.started) {
        run.Trace("Can't execute GBAK.EXE.");
        run.AddRunError("GBAK execution step: Error " + std::to_string(result.error) +
                        ". Possible GBAK installation problem or path error.");
        return std::nullopt;
    }
    run.Trace("GBAK.EXE execution ended.");
    return result.exitStatus;
}

// A backup that will be zipped is compressed while GBAK writes it, on the cores GBAK leaves idle and a step
// below GBAK's priority (DeflatePipeline::besideWriter): GBAK is what the run waits for. It goes into a spool
// beside it that gives way as soon as the backup folder runs short of space (GrowingFileDeflater): the spool
// never costs the backup. Without it (it could not start, or gave way) the zip step compresses the whole backup
// afterwards.
std::unique_ptr<GrowingFileDeflater> startCompression(RunContext& run, const std::string& temporaryFileName) {
    if (!run.Task.File || !run.Task.Zipped)
        return nullptr;
    try {
        return std::make_unique<GrowingFileDeflater>(temporaryFileName, FolderOf(temporaryFileName),
                                                     RunDeflateSettings(run));
    } catch (const std::exception& e) {
        run.Trace(std::string("Can't compress the backup file while GBAK.EXE writes it: ") + e.what());
        return nullptr;
    }
}

// GBAK has ended successfully: the rest of the backup is compressed and the whole checked. Nothing when that
// failed; the zip step then compresses the backup itself.
std::shared_ptr<const DeflatedFile> finishCompression(RunContext& run, std::unique_ptr<GrowingFileDeflater> live) {
    if (!live)
        return nullptr;
    std::string why;
    try {
        auto deflated = live->finish();
        if (deflated)
            return *deflated;
        why = deflated.error();
    } catch (const std::exception& e) {
        why = e.what();
    }
    run.Trace("Can't use what was compressed while GBAK.EXE wrote the backup file: " + why);
    return nullptr;
}

// GBAK's output is not a usable backup: it must not replace anything.
void discardBackup(RunContext& run, const std::string& temporaryFileName, const std::string& why) {
    if (!run.Task.File) {
        run.Trace(why + ".");
        run.AddRunError("GBAK execution step: " + why + ". See the run log.");
        return;
    }
    ::unlink(temporaryFileName.c_str());
    run.Trace(why + "; temporary backup file removed.");
    run.AddRunError("GBAK execution step: " + why +
                    ". The incomplete backup was removed and the previous backup "
                    "was kept.");
}

bool emptyFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// GBAK said it succeeded but wrote nothing: no database backs up to an empty file, so this is no backup and
// must not take the place of the slot's previous backup or archive.
void discardEmptyBackup(RunContext& run, const std::string& temporaryFileName) {
    ::unlink(temporaryFileName.c_str());
    run.Trace("GBAK.EXE ended without error but wrote an empty backup file; temporary backup file removed.");
    run.AddRunError("GBAK execution step: GBAK.EXE ended without error but wrote an empty backup file. The empty "
                    "file was removed and the previous backup was kept.");
}

// File target with a usable backup: the slot, then the deliveries, each checking its own input.
// The test restore of a placed backup, before anything is delivered: the result goes into the summary and the
// status record; a failed restore is an error of the run, and the backup stays where it is.
void verifyBackup(RunContext& run, ChildSlot& children) {
    run.Trace("Trying to verify the backup by a test restore.");
    VerifyRequest request;
    request.gbakProgram = run.Options.GBAKFldr + "/gbak";
    request.backupFile = run.FinalFileName;
    request.credentials = {run.Task.UserName, run.Task.Password};
    request.priority = PriorityFromTask(run.Task.Priority);
    request.baseEnvironment = CurrentEnvironment();
    request.scratchMade = [&run](const std::string& folder) { run.NoteLeftover("verify", folder); };
    VerifyOutcome outcome = VerifyBackupByRestore(request, &children);
    // A restore that a stop of the program ended says nothing about the backup.
    run.Verified = outcome.ok ? VerifyResult::OK : children.stopped() ? VerifyResult::Stopped : VerifyResult::Failed;
    run.VerifyDuration = outcome.duration;
    if (outcome.ok) {
        run.Trace("Backup verified by a test restore.");
    } else if (children.stopped()) {
        run.Trace("Test restore ended because the program is stopping.");
        run.AddRunError("Verify step: Test restore ended because the program is stopping. The backup was kept "
                        "unverified.");
    } else if (outcome.outOfSpace) {
        run.Trace("Test restore failed: the scratch folder ran out of space. " + outcome.detail);
        const std::string folder = FolderOf(run.FinalFileName);
        run.AddRunError("Verify step: Test restore failed: the scratch folder beside the backup ran out of space (" +
                        folder + "). The backup was kept unverified.");
    } else if (!outcome.started) {
        run.Trace("Can't verify the backup: " + outcome.detail);
        run.AddRunError("Verify step: " + outcome.detail + ". The backup was kept unverified.");
    } else {
        run.Trace("Test restore failed.");
        run.AddRunError("Verify step: Test restore failed with exit code " + std::to_string(outcome.exitStatus) +
                        (outcome.detail.empty() ? std::string() : ": " + outcome.detail) +
                        ". The backup was kept but may not restore.");
    }
}

void placeAndDeliver(RunContext& run, ChildSlot& children, const std::string& temporaryFileName, bool mirror,
                     std::shared_ptr<const DeflatedFile> deflated) {
    PlaceResult placed = PlaceBackup(run, temporaryFileName, run.FinalFileName);
    if (placed == PlaceResult::NoTemporaryFile || placed == PlaceResult::NotTheBackup)
        return;
    if (placed == PlaceResult::Placed && run.Task.VerifyRestore && !children.stopped())
        verifyBackup(run, children);
    // Each delivery works on what the one before left: after a zip, the archive.
    if (run.Task.Zipped)
        ZipBackup(run, std::move(deflated));
    if (mirror)
        MirrorBackup(run, run.FinalFileName, run.Task.MirrorFldr);
    if (run.Task.FTPMirror1)
        UploadBackup(run);
    if (run.Task.S3Upload)
        UploadBackupToS3(run);
}

// After GBAK has ended. A GBAK that was stopped, or that failed but left output behind (killed, crashed), did
// not make a backup that may replace the previous one; what was compressed of it is thrown away. A failed GBAK
// without output is reported by the slot step as a missing temporary file.
void handleBackup(RunContext& run, ChildSlot& children, const std::string& temporaryFileName, int exitStatus,
                  bool mirror, std::unique_ptr<GrowingFileDeflater> live) {
    if (run.Task.File)
        run.FinalFileName = run.PlannedFileName;
    bool output = !run.Task.File || NameExists(temporaryFileName);
    if (children.stopped() || exitStatus != 0)
        live.reset();
    if (children.stopped())
        discardBackup(run, temporaryFileName, "GBAK.EXE was ended because the program is stopping");
    else if (exitStatus != 0 && output)
        discardBackup(run, temporaryFileName, "GBAK.EXE failed with exit code " + std::to_string(exitStatus));
    else if (run.Task.File && output && emptyFile(temporaryFileName))
        discardEmptyBackup(run, temporaryFileName);
    else if (run.Task.File)
        placeAndDeliver(run, children, temporaryFileName, mirror,
                        exitStatus == 0 && output ? finishCompression(run, std::move(live)) : nullptr);
}

// A failure nobody expected after GBAK (out of memory, a library's exception) still ends the run properly: GBAK's
// output never stays behind as a stray temporary file, and the run goes on with its summary, AfterExecute and
// error log.
void handleBackupSafely(RunContext& run, ChildSlot& children, const std::string& temporaryFileName, int exitStatus,
                        bool mirror, std::unique_ptr<GrowingFileDeflater> live) {
    try {
        handleBackup(run, children, temporaryFileName, exitStatus, mirror, std::move(live));
        return;
    } catch (const std::exception& e) {
        run.Trace(std::string("Unexpected error after GBAK.EXE execution: ") + e.what());
    }
    if (!temporaryFileName.empty() && NameExists(temporaryFileName) && ::unlink(temporaryFileName.c_str()) == 0) {
        run.Trace("Temporary backup file removed.");
        run.AddRunError("GBAK execution step: Unexpected error after GBAK.EXE execution. The new backup was removed "
                        "and the previous backup was kept.");
        return;
    }
    run.AddRunError("GBAK execution step: Unexpected error after GBAK.EXE execution. See the trace log.");
}

bool absolutePath(const std::string& folder) {
    return !folder.empty() && folder.front() == '/';
}

// A folder that users other than its owner may write, where the sticky bit does not keep them from renaming or
// removing names they do not own: any of them could swap GBAK's temporary file for a link to a file of their
// choosing. A group is others than the owner too. A folder that cannot be read is left to GBAK to report.
bool writableByOthers(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
           (st.st_mode & S_ISVTX) == 0;
}

// Folders are used as stored: a relative one would be resolved against the working directory, which is "/" for
// a service. Nothing is backed up into a folder that is not absolute; a mirror folder that is not absolute
// only drops the mirror step. Returns whether GBAK may run.
bool checkFolders(RunContext& run, bool& mirror) {
    mirror = run.Task.File && !run.Task.MirrorFldr.empty();
    if (mirror && !absolutePath(run.Task.MirrorFldr)) {
        mirror = false;
        run.Trace("Mirror folder is not an absolute path.");
        run.AddRunError("Mirror step: Mirror folder \"" + run.Task.MirrorFldr +
                        "\" is not an absolute path. Backup file not mirrored.");
    }
    if (!run.Task.File)
        return true;
    if (!absolutePath(run.Task.LocalFldr)) {
        run.Trace("Backup folder is not an absolute path.");
        run.AddRunError("GBAK execution step: Backup folder \"" + run.Task.LocalFldr +
                        "\" is not an absolute path. GBAK.EXE not run.");
        return false;
    }
    if (!writableByOthers(run.Task.LocalFldr))
        return true;
    run.Trace("Backup folder may be written by other users.");
    run.AddRunError("GBAK execution step: Backup folder \"" + run.Task.LocalFldr +
                    "\" may be written by other users (write permission for group or others without the sticky "
                    "bit), who could replace the backup while it is made. GBAK.EXE not run.");
    return false;
}

// The same file, when both exist, or the same path once "." and ".." are resolved.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

// The same folder, when both exist.
bool sameFolder(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
           S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "<prefix><digits><suffix>"
bool numberedName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// What the file at path is among the program's own files beside it, which every task needs: empty when none.
std::string programFileKind(const std::string& path, const std::string& folder, const std::string& name) {
    const std::pair<std::string, const char*> named[] = {
        {configPath(), "the configuration file of the program"},
        {runStatusPath(), "the status file of the program"},
        {runStatusPath() + ".lock", "a lock file of the program"},
        {programFile("Trace.log"), "the trace log of the program"},
    };
    for (const auto& [file, kind] : named)
        if (sameFile(path, file))
            return kind;
    if (!sameFolder(folder, programFolder()))
        return {};
    if (numberedName(name, "Task_", ".lock"))
        return "a lock file of the program";
    if (numberedName(name, "Error_", ".log"))
        return "an error log of the program";
    return {};
}

// What the file name in folder is among the backups and archives of the task, in its backup or mirror folder:
// empty when none.
std::string slotFileKind(const TGBAKTask& task, int number, const std::string& folder, const std::string& name) {
    if (!task.File)
        return {};
    for (const std::string& slotFolder : {task.LocalFldr, task.MirrorFldr}) {
        const SlotFileKind kind = sameFolder(folder, slotFolder) ? SlotFileOf(name, task, number) : SlotFileKind::None;
        if (kind != SlotFileKind::None)
            return std::string(kind == SlotFileKind::Archive ? "a backup archive" : "a backup file") + " of task #" +
                   std::to_string(number);
    }
    return {};
}

// The same among the existing backups of this run's task and of every task of the configuration.
std::string slotFileKind(const RunContext& run, const std::string& folder, const std::string& name) {
    if (!NameExists(run.Task.LogFileName))
        return {};
    std::string kind = slotFileKind(run.Task, run.TaskNumber, folder, name);
    if (!run.ConfiguredTasks)
        return kind;
    for (auto entry = run.ConfiguredTasks->begin(); kind.empty() && entry != run.ConfiguredTasks->end(); ++entry)
        if (const std::optional<int32_t> number = ParseTaskNumber(entry->number))
            kind = slotFileKind(entry->task, *number, folder, name);
    return kind;
}

// The run log must not be any other file the program keeps: its configuration, status, lock files, trace and error
// logs, or the backups and archives of any task. What it is, empty when none.
std::string otherFileOfOurs(const RunContext& run) {
    const std::filesystem::path path(run.Task.LogFileName);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    const std::string name = path.filename().string();
    if (std::string kind = programFileKind(run.Task.LogFileName, folder, name); !kind.empty())
        return kind;
    return slotFileKind(run, folder, name);
}

// The run log is deleted before GBAK and written by GBAK: it must be neither the database nor the file this run
// backs up into, or the run would destroy what it is meant to protect. Returns whether GBAK may run.
bool checkRunLog(RunContext& run) {
    if (!run.Task.LogFile || run.Task.LogFileName.empty())
        return true;
    std::vector<std::string> protectedFiles = {run.Task.Database};
    if (run.Task.File) {
        const std::string& backup = run.PlannedFileName;
        // The new backup is placed under the slot's name, so a run log there would be renamed over and lost;
        // when the task zips, the slot's archive is what it holds between runs.
        protectedFiles.push_back(backup);
        if (run.Task.Zipped)
            protectedFiles.push_back(backup + ".zip");
    }
    for (const std::string& file : protectedFiles) {
        if (!file.empty() && sameFile(run.Task.LogFileName, file)) {
            run.Trace("Run log file is the database or the backup file.");
            run.AddRunError("Log file step: The run log file \"" + run.Task.LogFileName +
                            "\" is the database or the backup file of this run. GBAK.EXE not run.");
            return false;
        }
    }
    const std::string other = otherFileOfOurs(run);
    if (other.empty())
        return true;
    run.Trace("Run log file is " + other + ".");
    run.AddRunError("Log file step: The run log file \"" + run.Task.LogFileName + "\" is " + other +
                    ". GBAK.EXE not run.");
    return false;
}

std::string verifyLine(VerifyResult result, const std::string& took) {
    switch (result) {
    case VerifyResult::OK:
        return "Verified by a test restore in " + took;
    case VerifyResult::Stopped:
        return "Test restore stopped after " + took + ": the program is stopping";
    case VerifyResult::Failed:
        break;
    }
    return "Test restore failed after " + took;
}

bool mailWanted(const RunContext& run, bool option) {
    return option && !run.Task.Address.empty() && !run.Task.SMTP.empty();
}

void completeRunLog(RunContext& run) {
    if (run.Task.LogFileName.empty())
        return;
    if (!NameExists(run.Task.LogFileName)) {
        run.Trace("Can't find log file.");
        run.AddRunError("Log file step: Log file not found. Can't complete log information. Possible security "
                        "problem or GBAK execution error.");
        return;
    }
    run.Trace("Trying to complete log file information.");
    int error = appendText(run.Task.LogFileName, SummaryBlock(run, FormatDateTime(appClock().now())), false);
    if (error != 0) {
        run.Trace("Can't complete log file information. Error: " + SystemErrorText(error));
        run.AddRunError("Log file step: Error completing log information. Error: " + SystemErrorText(error));
        return;
    }
    run.Trace("Log file information completed.");
    if (mailWanted(run, run.Task.EMail)) {
        run.Trace("Trying to e-mail log file.");
        MailLog(run, run.Task.LogFileName, "");
    }
}

} // namespace

bool DayNotSelected(const RunContext& run) {
    return run.Scheduled && !run.Task.scheduledOn(toLocal(appClock().now()).tm_wday);
}

std::string ErrorLogPath(int taskNumber) {
    return programFile("Error_" + std::to_string(taskNumber) + ".log");
}

std::string SummaryBlock(const RunContext& run, const std::string& endedAt) {
    std::string block = "\nBACKUP SUMMARY (TASK #" + std::to_string(run.TaskNumber) + ")\n\n";
    block += "Started at " + FormatDateTime(run.StartTime) + "\n";
    block += "Database " + run.Task.Database + "\n";
    if (run.Task.File) {
        block += "Target file " + run.FinalFileName + "\n";
        if (!run.Task.MirrorFldr.empty())
            block += "Mirror file " + MirrorFileName(run.FinalFileName, run.Task.MirrorFldr) + "\n";
    } else {
        block += "Target device " + run.Task.DeviceName + "\n";
    }
    if (run.Verified)
        block += verifyLine(*run.Verified, secondsText(run.VerifyDuration)) + "\n";
    else if (run.Task.VerifyRestore && !run.Task.File)
        block += "Not verified: a backup on a device is not restored for a test\n";
    return block + "Ended at " + endedAt + "\n";
}

void WriteErrorLog(RunContext& run) {
    if (run.RunErrors.empty())
        return;
    run.Trace("Trying to write errors log.");
    std::string text;
    for (const auto& line : run.RunErrors)
        text += line + "\n";
    int error = appendText(ErrorLogPath(run.TaskNumber), text, true);
    if (error != 0) {
        run.Trace("Can't write errors log. Error: " + SystemErrorText(error));
        return;
    }
    run.Trace("Errors log wrote.");
    if (!mailWanted(run, run.Task.EMailError))
        return;
    run.Trace("Trying to e-mail Error log file.");
    const size_t recorded = run.RunErrors.size();
    MailLog(run, ErrorLogPath(run.TaskNumber), " ERROR");
    // The e-mail's own errors come after the error log was sent; they are added to it for the next reader.
    text.clear();
    for (size_t i = recorded; i < run.RunErrors.size(); ++i)
        text += run.RunErrors[i] + "\n";
    if (!text.empty() && (error = appendText(ErrorLogPath(run.TaskNumber), text, true)) != 0)
        run.Trace("Can't write errors log. Error: " + SystemErrorText(error));
}

void AppendErrorLog(const RunContext& run, const std::string& line) {
    if (int error = appendText(ErrorLogPath(run.TaskNumber), line + "\n", true); error != 0)
        run.Trace("Can't write errors log. Error: " + SystemErrorText(error));
}

void RunBackup(RunContext& run, ChildSlot& children) {
    if (DayNotSelected(run)) {
        run.Trace("Day not selected.");
        return;
    }
    bool mirror = false;
    if (!checkFolders(run, mirror)) {
        WriteErrorLog(run);
        return;
    }
    // The slot is chosen once: the run log is kept off it and the backup is placed in it, even when the run
    // crosses midnight or the rotation's folder changes while GBAK runs.
    if (run.Task.File)
        run.PlannedFileName = MakeBackupFileName(run.Task, run.TaskNumber, run.Options, appClock().now());
    if (!checkRunLog(run)) {
        WriteErrorLog(run);
        return;
    }
    GbakCommand command;
    AddBackupSwitches(command, run.Task);
    prepareRunLog(run);
    AddLogSwitches(command, run.Task);
    runUserProgram(run, children, "BeforeExecute", run.Task.BeforeExecute);

    std::string temporaryFileName = run.Task.File ? GenerateTemporaryFileName(run.Task.LocalFldr, run) : std::string();
    if (run.Task.File) {
        run.NoteLeftover("backup", temporaryFileName);
        if (run.Task.Zipped)
            run.NoteLeftover("slot", run.PlannedFileName);
    }
    AddConnection(command, run.Task, run.Task.File ? temporaryFileName : run.Task.DeviceName);
    AddExecutable(command, run.Options.GBAKFldr);
    std::unique_ptr<GrowingFileDeflater> live = startCompression(run, temporaryFileName);
    if (std::optional<int> exitStatus = runGbak(run, children, command, temporaryFileName)) {
        handleBackupSafely(run, children, temporaryFileName, *exitStatus, mirror, std::move(live));
        completeRunLog(run);
    }
    if (children.stopped() && !run.Task.AfterExecute.empty()) {
        run.Trace("AfterExecute program not run: the program is stopping.");
        run.AddRunError("AfterExecute step: AfterExecute program not run: the program is stopping.");
    } else if (!children.stopped())
        runUserProgram(run, children, "AfterExecute", run.Task.AfterExecute);
    WriteErrorLog(run);
}
