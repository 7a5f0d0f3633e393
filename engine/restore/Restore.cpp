/*
 * Restores a database from a backup file, plain or zipped, by streaming it into gbak's standard
 * input. RestoreDatabase checks the target and opens a BackupReader. runGbak then starts gbak on
 * one end of a socket pair while a Feeder thread copies the backup into the other end, reporting
 * progress every 200 ms and stopping gbak on request. A local target is built under a temporary
 * name and renamed into place only after gbak, the reader and the flush all succeed. To replace an
 * existing database, gfix shuts the old one down, it is moved to the before-restore name, and it
 * is removed once the new one stands.
 */
#include "Restore.h"

#include "BackupList.h"
#include "engine/gbak/GbakOutput.h"
#include "engine/zip/ZipEntryReader.h"
#include "platform/FileFlush.h"
#include "platform/FileKind.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Steady = std::chrono::steady_clock;

// Bound of one gfix call (a shutdown with "-attach 0" does not wait for anybody).
constexpr auto GfixBound = 120s;
// How long gbak may take to end after SIGTERM before its group is killed.
constexpr auto StopGrace = 5s;

std::chrono::milliseconds since(Steady::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - begin);
}

// The backup as a stream of bytes: a plain file, or the backup inside a zip archive.
class BackupReader {
public:
    // For a zip, the size is taken even when opening failed, and the Status is returned unchanged.
    Status open(const std::string& path, const std::string& password) {
        if (path.ends_with(".zip")) {
            m_zip = std::make_unique<ZipEntryReader>();
            const Status opened = m_zip->open(path, ZipEntryName(path), password);
            m_size = m_zip->size();
            return opened;
        }
        m_fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        // errno at this point comes from whichever of open or fstat failed.
        if (!m_fd || ::fstat(m_fd.get(), &info) != 0)
            return Status::failure(path + ": " + SystemErrorText(errno));
        m_size = static_cast<uint64_t>(info.st_size);
        return Status::success();
    }
    uint64_t size() const { return m_size; }
    // Returns bytes read, 0 at the end, or a negative value with the reason left for error();
    // interrupted reads are retried.
    ssize_t read(char* buffer, size_t capacity) {
        if (m_zip)
            return m_zip->read(buffer, capacity);
        ssize_t got;
        do {
            got = ::read(m_fd.get(), buffer, capacity);
        } while (got < 0 && errno == EINTR);
        return got;
    }
    // For a plain file the text comes from errno at the time of the call, so it must be asked
    // right after the failed read, as Feeder does.
    std::string error() const { return m_zip ? m_zip->error() : SystemErrorText(errno); }

private:
    std::unique_ptr<ZipEntryReader> m_zip;
    UniqueFd m_fd;
    uint64_t m_size = 0;
};

// Hands the backup to gbak's standard input on a thread of its own. The socket's other end is gbak's standard
// input: when gbak ends, the next send fails (without SIGPIPE) and the thread ends too.
class Feeder {
public:
    Feeder(BackupReader& reader, UniqueFd socket) : m_reader(reader), m_socket(std::move(socket)) {
        // The thread starts in the body, after every member is constructed, so run sees them all
        // ready.
        m_thread = std::thread([this] { run(); });
    }
    // Joining in the destructor keeps the thread from outliving the reader and the socket it uses.
    ~Feeder() { join(); }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Read by the progress loop on the other thread while run adds to it, hence the atomic.
    uint64_t fed() const { return m_fed.load(); }
    // Why the backup could not be read to its end (only after join).
    const std::string& readError() const { return m_readError; }

private:
    void run() {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = m_reader.read(buffer.data(), buffer.size());
            if (got < 0) {
                m_readError = m_reader.error();
                break;
            }
            if (got == 0)
                break;
            // A failed send means gbak has closed its input or ended; this leaves readError empty,
            // so gbak's exit status is what reports the failure.
            if (!send(buffer.data(), static_cast<size_t>(got)))
                break;
            m_fed += static_cast<uint64_t>(got);
        }
        // gbak sees the end of its input.
        m_socket.reset();
    }
    bool send(const char* data, size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would
            // end the process.
            const ssize_t sent = ::send(m_socket.get(), data, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            // A zero result is also treated as failure, so the loop cannot spin without progress.
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    BackupReader& m_reader;
    UniqueFd m_socket;
    std::atomic<uint64_t> m_fed{0};
    std::string m_readError;
    std::thread m_thread;
};

// The last lines of a program's output, at most maxLines, joined by " / ". When the output holds error lines
// ("ERROR" in them), only those count: gbak asks for the next volume before it says that the backup is incomplete.
std::string tail(const std::string& output, size_t maxLines) {
    std::vector<std::string> lines = OutputLines(output);
    if (std::any_of(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("ERROR") != line.npos; }))
        std::erase_if(lines, [](const std::string& line) { return line.find("ERROR") == line.npos; });
    return JoinLastLines(lines, maxLines);
}

LaunchRequest launchFor(const RestoreRequest& request, const std::string& program) {
    LaunchRequest launch;
    launch.program = request.gbakFolder + "/" + program;
    launch.environment = ChildEnvironment(request.baseEnvironment, request.credentials);
    launch.niceValue = request.priority.niceValue;
    launch.idleIoClass = request.priority.idleIoClass;
    // Output is captured so that errors can be quoted in the outcome and written to the log.
    launch.output = ChildOutput::Capture;
    return launch;
}

// Runs gfix with the arguments; empty when it succeeded, else its words (or why it could not run).
std::string runGfix(const RestoreRequest& request, const std::vector<std::string>& arguments) {
    LaunchRequest launch = launchFor(request, "gfix");
    // The program path doubles as the first argument.
    launch.arguments = {launch.program};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    const BoundedResult result = RunProcessWithin(launch, GfixBound);
    if (!result.started)
        return "Can't execute " + launch.program + ": " + SystemErrorText(result.error);
    if (result.timedOut)
        return "gfix did not end within " + std::to_string(GfixBound.count()) + " seconds";
    if (result.exitStatus != 0) {
        const std::string words = tail(result.output, 4);
        // gfix that fails silently still gives a reason, through its exit code.
        return words.empty() ? "gfix ended with exit code " + std::to_string(result.exitStatus) : words;
    }
    return {};
}

// A free name beside the target for the database gbak builds: ".<name>.restoring-XXXXXX". gbak creates the
// file itself and refuses one that exists, so the name is only proven free here.
std::string temporaryName(const std::string& target, int& error) {
    const std::string folder = FolderOf(target);
    // Example: target "/db/x.fdb" gives "/db/.x.fdb.restoring-XXXXXX", whose six X are replaced by
    // mkstemp.
    std::string pattern = folder + "/." + target.substr(target.find_last_of('/') + 1) + ".restoring-XXXXXX";
    UniqueFd fd(::mkstemp(pattern.data()));
    if (!fd) {
        error = errno;
        return {};
    }
    ::unlink(pattern.c_str());
    return pattern;
}

int renameNew(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting a file at the destination; returns
    // 0 or the error number.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

void writeLog(const RestoreRequest& request, const std::string& gbakOutput, const RestoreOutcome& outcome) {
    if (request.logFile.empty())
        return;
    // Truncated on each restore, so the log holds only the latest run: a heading, gbak's output,
    // then the outcome line.
    std::ofstream log(request.logFile, std::ios::trunc);
    log << "Restore of " << request.backupFile << " into " << request.target << "\n\n" << gbakOutput;
    if (!gbakOutput.empty() && gbakOutput.back() != '\n')
        log << "\n";
    log << "\n"
        << (outcome.result == RestoreResult::Restored  ? outcome.summary
            : outcome.result == RestoreResult::Stopped ? "Restore stopped."
                                                       : "Restore failed: " + outcome.detail)
        << "\n";
}

struct GbakRun {
    bool started = false;
    // Stays -1 when gbak never started.
    int exitStatus = -1;
    bool stopped = false;
    std::string output;
    std::string readError;
    std::string startError;
};

GbakRun runGbak(const RestoreRequest& request, BackupReader& reader, const std::string& database,
                const std::atomic<bool>& stop, const std::function<void(const RestoreProgress&)>& onProgress,
                Steady::time_point begin) {
    GbakRun run;
    int sockets[2];
    // CLOEXEC keeps both ends out of other children; gbak's copy is passed to it explicitly
    // through inputFd.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        run.startError = SystemErrorText(errno);
        return run;
    }
    UniqueFd ours(sockets[0]);
    UniqueFd theirs(sockets[1]);
    LaunchRequest launch = launchFor(request, "gbak");
    launch.arguments = {launch.program, "-c", "-v", "stdin", database};
    launch.inputFd = theirs.get();
    BackgroundProcess gbak(launch);
    // The parent's copy of gbak's end is closed right after the launch, so when gbak ends no open
    // copy remains and the Feeder's send fails instead of blocking.
    theirs.reset();
    if (!gbak.started()) {
        run.startError = "Can't execute " + launch.program + ": " + SystemErrorText(gbak.error());
        return run;
    }
    run.started = true;
    Feeder feeder(reader, std::move(ours));
    size_t reported = 0;
    std::optional<Steady::time_point> stopSent;
    for (;;) {
        const bool ended = gbak.waitFor(200ms);
        // SIGTERM is sent once; stopSent remembers when, so the grace period can be measured.
        if (!ended && stop.load() && !stopSent) {
            gbak.terminate(SIGTERM);
            stopSent = Steady::now();
            run.stopped = true;
        } else if (!ended && stopSent && Steady::now() - *stopSent > StopGrace) {
            // After the grace period SIGKILL is repeated on each 200 ms tick until gbak ends.
            gbak.terminate(SIGKILL);
        }
        if (onProgress) {
            RestoreProgress progress;
            progress.bytesRead = feeder.fed();
            progress.totalBytes = reader.size();
            progress.elapsed = since(begin);
            const std::string& output = gbak.output();
            const size_t newline = output.rfind('\n');
            // While gbak runs only complete lines are reported; at the end the rest goes too.
            // Example: output "a\nb\npar" gives end 4, reports "a" and "b", and holds "par" back.
            const size_t end = ended ? output.size() : newline == std::string::npos ? 0 : newline + 1;
            if (end > reported) {
                progress.lines = OutputLines(output.substr(reported, end - reported));
                reported = end;
            }
            // Called on every tick, even without new lines, so bytes and elapsed time keep
            // updating.
            onProgress(progress);
        }
        if (ended)
            break;
    }
    // Joined before readError is read, since the thread writes it.
    feeder.join();
    run.exitStatus = gbak.exitStatus();
    run.output = gbak.output();
    run.readError = feeder.readError();
    // A stop that came as gbak ended on its own still counts as stopped.
    run.stopped = run.stopped || stop.load();
    return run;
}

} // namespace

bool IsServerTarget(const std::string& target) {
    if (target.starts_with("inet://") || target.starts_with("inet4://") || target.starts_with("inet6://") ||
        target.starts_with("xnet://") || target.starts_with("wnet://"))
        return true;
    const size_t colon = target.find(':');
    // Example: "srv:/db/x.fdb" has its colon at 3, before the slash at 4, so it is a server;
    // "/db/a:b" is local. With no slash, find gives npos, so "srv:db" is a server too.
    return colon != std::string::npos && colon > 0 && colon < target.find('/');
}

std::string BeforeRestoreName(const std::string& database) {
    return database + ".before-restore";
}

RestoreOutcome RestoreDatabase(const RestoreRequest& request, const std::atomic<bool>& stop,
                               const std::function<void(const RestoreProgress&)>& onProgress) {
    const Steady::time_point begin = Steady::now();
    RestoreOutcome outcome;
    // Fills outcome and returns a copy; callers that ignore the return still find outcome filled
    // for writeLog.
    auto fail = [&](std::string detail) {
        outcome.result = RestoreResult::Failed;
        outcome.detail = std::move(detail);
        outcome.duration = since(begin);
        return outcome;
    };

    const bool server = IsServerTarget(request.target);
    // Only a local target is checked on disk; a server target is never treated as existing.
    const bool existed = !server && NameExists(request.target);
    if (server && !request.replace)
        return fail(request.target + " is a database on a server: it cannot be built under a temporary name and "
                                     "renamed into place, gbak restores straight into it. Give /replace to do so.");
    if (existed && !request.replace)
        return fail("The database " + request.target + " exists; it was left untouched. Give /replace to replace it.");

    BackupReader reader;
    if (const Status opened = reader.open(request.backupFile, request.zipPassword); !opened)
        return fail("Can't read the backup " + opened.error());

    // A server target is restored straight into its name, since it cannot be renamed afterwards.
    std::string building = request.target;
    if (!server) {
        int error = 0;
        building = temporaryName(request.target, error);
        if (building.empty())
            return fail("Can't create a file beside " + request.target + ": " + SystemErrorText(error));
    }

    GbakRun run = runGbak(request, reader, building, stop, onProgress, begin);
    auto removeBuilt = [&] {
        if (!server)
            ::unlink(building.c_str());
    };
    if (!run.started) {
        // The unlink does nothing harmful when gbak never created the file.
        removeBuilt();
        fail(run.startError);
        writeLog(request, run.output, outcome);
        return outcome;
    }
    // Stopped wins over a read error, which wins over gbak's exit status; a read error fails the
    // restore even when gbak ended with 0.
    if (run.stopped || run.exitStatus != 0 || !run.readError.empty()) {
        removeBuilt();
        if (run.stopped) {
            outcome.result = RestoreResult::Stopped;
            outcome.detail = "The restore was stopped; the partial database was removed.";
            outcome.duration = since(begin);
        } else if (!run.readError.empty()) {
            fail("Can't read the backup " + request.backupFile + ": " + run.readError);
        } else {
            const std::string words = tail(run.output, 3);
            fail(words.empty() ? "gbak ended with exit code " + std::to_string(run.exitStatus) : words);
        }
        writeLog(request, run.output, outcome);
        return outcome;
    }

    if (server) {
        outcome.result = RestoreResult::Restored;
        outcome.summary = "Restored into " + request.target + " through its server.";
        outcome.duration = since(begin);
        writeLog(request, run.output, outcome);
        return outcome;
    }

    auto finishFailed = [&](std::string detail) {
        removeBuilt();
        fail(std::move(detail));
        writeLog(request, run.output, outcome);
        return outcome;
    };
    // Flushing before the rename keeps the target name from ever pointing at data not yet on disk.
    if (const int error = FlushFile(building); error != 0)
        return finishFailed("Can't flush the restored database to disk: " + SystemErrorText(error));

    if (!existed) {
        // RENAME_NOREPLACE fails rather than overwrite a database that appeared at the target
        // meanwhile.
        if (const int error = renameNew(building, request.target); error != 0)
            return finishFailed("Can't rename the restored database to " + request.target + ": " +
                                SystemErrorText(error));
        // Flushing the folder makes the rename itself durable.
        if (const int error = FlushFolderOf(request.target); error != 0)
            return finishFailed("Can't flush the folder of " + request.target + ": " + SystemErrorText(error));
        outcome.result = RestoreResult::Restored;
        outcome.summary = "Restored into " + request.target + ".";
        outcome.duration = since(begin);
        writeLog(request, run.output, outcome);
        return outcome;
    }

    // Replace: nobody may use the old database from here on, a server included.
    const std::string before = BeforeRestoreName(request.target);
    // renameNew could not move the old database onto this name anyway, so the restore stops before
    // gfix touches anything.
    if (NameExists(before))
        return finishFailed(before + " exists, left by an earlier restore; move it away first. " + request.target +
                            " was left untouched.");
    // With "-attach 0" gfix fails at once when the database has attachments, instead of waiting
    // for them.
    if (const std::string refused = runGfix(request, {"-shut", "full", "-attach", "0", request.target});
        !refused.empty())
        return finishFailed("The database " + request.target +
                            " is in use or can't be shut down; it was left "
                            "untouched. gfix: " +
                            refused);
    // Every failure after the shutdown brings the old database online again and adds gfix's words
    // if that fails too.
    auto bringBack = [&](const std::string& why) {
        const std::string online = runGfix(request, {"-online", request.target});
        return finishFailed(why + (online.empty() ? "" : " Bringing it online again failed too, gfix: " + online));
    };
    struct stat old {};
    if (::stat(request.target.c_str(), &old) == 0) {
        // The server that serves the old database must be able to open the new one.
        if (::chown(building.c_str(), old.st_uid, old.st_gid) != 0 ||
            ::chmod(building.c_str(), old.st_mode & 07777) != 0)
            return bringBack("Can't give the restored database the owner and mode of " + request.target + ": " +
                             SystemErrorText(errno) + ". The old database was kept.");
    }
    // Moves the old database aside first, so the target name is free for renameNew.
    if (const int error = renameNew(request.target, before); error != 0)
        return bringBack("Can't rename " + request.target + " to " + before + ": " + SystemErrorText(error) +
                         ". The old database was kept.");
    if (const int error = renameNew(building, request.target); error != 0) {
        ::rename(before.c_str(), request.target.c_str());
        return bringBack("Can't rename the restored database to " + request.target + ": " + SystemErrorText(error) +
                         ". The old database was put back.");
    }
    // At this point the new database already stands in place, so the old one is kept under its
    // before-restore name rather than removed.
    if (const int error = FlushFolderOf(request.target); error != 0) {
        outcome.result = RestoreResult::Failed;
        outcome.detail =
            "The restored database is in place, but its folder could not be flushed: " + SystemErrorText(error) +
            ". The old database was kept as " + before + ".";
        outcome.duration = since(begin);
        writeLog(request, run.output, outcome);
        return outcome;
    }
    ::unlink(before.c_str());
    // The restore is already complete, so a failure of this last flush is ignored.
    std::ignore = FlushFolderOf(request.target);
    outcome.result = RestoreResult::Restored;
    outcome.summary = "Replaced " + request.target + " with the restored database; the old one was removed.";
    outcome.duration = since(begin);
    writeLog(request, run.output, outcome);
    return outcome;
}
