/*
 * Lists a task's backups, or restores one of them into a database from the command line. Arguments
 * are checked first. The task is then found in the configuration, the backup is chosen from
 * ListBackups, and RestoreDatabase runs with an atomic stop flag set by a signal handler.
 * ProgressPrinter renders each progress callback. The start and end of the restore are noted in
 * the trace and run status.
 */
#include "RestoreCommand.h"

#include "ServiceConfiguration.h"
#include "Verb.h"

#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/Task.h"
#include "engine/restore/BackupList.h"
#include "engine/restore/TaskRestore.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only by the signal handler and passed by reference to RestoreDatabase, which watches it.
std::atomic<bool> stopRequested{false};
// Only lock-free atomics may be touched from a signal handler, so this fails the build rather than
// risk a locking atomic.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but set the flag: the restore itself reacts to it.
extern "C" void onStopSignal(int) {
    stopRequested.store(true);
}

int usage(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

constexpr const char* Usage = "Usage: quorsvc /restore N /list, or quorsvc /restore N [BACKUP] DATABASE [/replace]";

// "287.4 MB", "12.0 kB", "512 B"
std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    else if (bytes < 1000ULL * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

int list(int number, const TGBAKTask& task) {
    const std::vector<BackupFile> backups = ListBackups(task, number);
    if (backups.empty()) {
        // The mirror folder is named only when the task has one.
        std::printf("Task #%d has no backups in %s%s%s.\n", number, task.LocalFldr.c_str(),
                    task.MirrorFldr.empty() ? "" : " or ", task.MirrorFldr.c_str());
        return 0;
    }
    for (const BackupFile& backup : backups)
        std::printf("%s  %12llu  %-16s  %-6s  %s\n", FormatIsoLocal(backup.modified).c_str(),
                    static_cast<unsigned long long>(backup.size), backup.slot.c_str(), PlaceText(backup.place),
                    backup.path.c_str());
    return 0;
}

// The backup the argument names: a file that exists, else the newest backup of that slot (the local one before
// its mirror copy).
std::optional<std::string> chooseBackup(const std::vector<BackupFile>& backups, const std::string& argument) {
    struct stat info;
    // A name containing '/' is a path: it must be an existing regular file and need not be one of
    // the listed backups.
    if (argument.find('/') != std::string::npos)
        return ::stat(argument.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? std::optional(argument) : std::nullopt;
    // Otherwise the first listed backup whose slot or file name matches wins. For a path without
    // '/', find_last_of gives npos, npos+1 wraps to 0, and the whole path is compared.
    for (const BackupFile& backup : backups)
        if (backup.slot == argument || backup.path.substr(backup.path.find_last_of('/') + 1) == argument)
            return backup.path;
    return std::nullopt;
}

std::string minutesSeconds(std::chrono::milliseconds elapsed) {
    const long long seconds = elapsed.count() / 1000;
    char text[32];
    // Minutes are not capped at 59: 125000 ms gives "02:05" and 6000000 ms gives "100:00".
    std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// On a terminal one line that is rewritten: percent of the backup read, elapsed time and rate; otherwise gbak's
// lines as they come.
class ProgressPrinter {
public:
    ProgressPrinter() : m_terminal(::isatty(STDOUT_FILENO) == 1) {}
    void operator()(const RestoreProgress& progress) {
        if (!m_terminal) {
            for (const std::string& line : progress.lines)
                std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            return;
        }
        // An unknown total (0) shows 0% instead of dividing by zero.
        const double percent =
            progress.totalBytes ? 100.0 * static_cast<double>(progress.bytesRead) / progress.totalBytes : 0.0;
        const double seconds = static_cast<double>(progress.elapsed.count()) / 1000.0;
        // The rate is 0 before any time has passed.
        const double rate = seconds > 0 ? static_cast<double>(progress.bytesRead) / seconds : 0.0;
        // "\r" returns to the line start, and the trailing spaces cover what a longer previous
        // line left behind.
        std::printf("\r%5.1f%%  %s of %s  %s  %s/s   ", percent, sizeText(progress.bytesRead).c_str(),
                    sizeText(progress.totalBytes).c_str(), minutesSeconds(progress.elapsed).c_str(),
                    sizeText(static_cast<uint64_t>(rate)).c_str());
        std::fflush(stdout);
        m_printed = true;
    }
    void end() {
        // Ends the rewritten line so later messages start on a new line.
        if (m_terminal && m_printed)
            std::printf("\n");
    }

private:
    bool m_terminal;
    bool m_printed = false;
};

} // namespace

bool IsRestoreCommand(const std::string& arg) {
    return IsVerb(arg, "/restore");
}

int RestoreCommand(const std::vector<std::string>& args) {
    if (args.size() < 3 || !IsRestoreCommand(args[0]))
        return usage(Usage);
    const std::optional<int32_t> number = ParseTaskNumber(args[1]);
    if (!number)
        return usage("Not a task number: " + args[1] + ". " + TaskNumberRule);
    // "/list" counts only as the sole argument after N; with more arguments it is taken as an
    // operand.
    const bool listing = args.size() == 3 && IsVerb(args[2], "/list");
    bool replace = false;
    std::vector<std::string> operands;
    for (size_t i = 2; i < args.size() && !listing; ++i) {
        // Only the first "/replace" is a flag; a second one becomes an operand and so counts
        // against the two allowed.
        if (IsVerb(args[i], "/replace") && !replace)
            replace = true;
        else
            operands.push_back(args[i]);
    }
    // One operand is the database; two are the backup, then the database.
    if (!listing && (operands.empty() || operands.size() > 2))
        return usage(Usage);

    ServiceConfiguration configuration = LoadServiceConfiguration();
    if (!configuration.error.empty())
        return usage(configuration.error);
    const TaskList& tasks = configuration.tasks;
    auto entry = std::find_if(tasks.begin(), tasks.end(),
                              [&](const TaskEntry& e) { return ParseTaskNumber(e.number) == number; });
    if (entry == tasks.end())
        return usage("There is no task #" + std::to_string(*number) + " in " + configPath());
    const TGBAKTask& task = entry->task;
    if (listing)
        return list(*number, task);

    const std::vector<BackupFile> backups = ListBackups(task, *number);
    std::string backup;
    if (operands.size() == 2) {
        const std::optional<std::string> chosen = chooseBackup(backups, operands[0]);
        if (!chosen)
            return usage("Task #" + std::to_string(*number) + " has no backup " + operands[0] + " (quorsvc /restore " +
                         std::to_string(*number) + " /list shows them).");
        backup = *chosen;
    } else if (backups.empty()) {
        return usage("Task #" + std::to_string(*number) + " has no backups in " + task.LocalFldr +
                     (task.MirrorFldr.empty() ? "" : " or " + task.MirrorFldr) + ".");
    } else {
        // The default is the first entry in ListBackups' order.
        backup = backups.front().path;
    }
    const std::string target = operands.back();

    const RestoreRequest request =
        TaskRestoreRequest(task, configuration.options, backup, target, replace, RestoreLogPath(*number));
    const bool trace = configuration.options.Trace;
    NoteRestoreStart(trace, *number, request);
    if (IsServerTarget(target) && replace)
        std::printf("%s is a database on a server: gbak restores straight into it (no temporary name, no rename); "
                    "gbak refuses a database that already exists there.\n",
                    target.c_str());
    std::printf("Restoring %s into %s\n", backup.c_str(), target.c_str());
    std::fflush(stdout);

    // Installed only after every check, so an interrupt before this point ends the program with
    // default handling.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    ProgressPrinter printer;
    const RestoreOutcome outcome =
        RestoreDatabase(request, stopRequested, [&](const RestoreProgress& progress) { printer(progress); });
    printer.end();

    // Recorded for every result, including a stopped or failed restore.
    NoteRestoreEnd(trace, runStatusPath(), *number, target, outcome);
    if (outcome.result == RestoreResult::Restored) {
        // The duration is printed in seconds with milliseconds: 12045 ms gives "12.045 s".
        std::printf("%s (%lld.%03lld s)\n", outcome.summary.c_str(),
                    static_cast<long long>(outcome.duration.count() / 1000),
                    static_cast<long long>(outcome.duration.count() % 1000));
        return 0;
    }
    std::fprintf(stderr, "Restore failed: %s\n", outcome.detail.c_str());
    return 1;
}
