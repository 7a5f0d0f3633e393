#include "VerifyRestore.h"

#include "GbakOutput.h"
#include "platform/FileFlush.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>

namespace {

// The last lines of GBAK's output file, at most maxLines of them, joined by " / ".
std::string outputTail(const std::string& path, size_t maxLines) {
    // What could be read is used; an output file that is missing or unreadable gives no tail.
    std::string text;
    std::ignore = ReadWholeFile(path, text);
    return JoinLastLines(OutputLines(text), maxLines);
}

// Whether the file system of folder is (as good as) full. The restore writes the database a page at a time, at
// most 32 KiB; once such a write has failed for want of space, less than that is left. The bound of 1 MiB allows
// for the file system's own rounding, and is still far below what any restore needs to go on. A file system
// that counts its files and has none left is full too.
bool outOfSpace(const std::string& folder) {
    constexpr unsigned long long LowSpace = 1 << 20;
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return false;
    const unsigned long long available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return available < LowSpace || (fs.f_files > 0 && fs.f_favail == 0);
}

// A private folder beside the backup, removed with its content when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& besides) {
        std::string pattern = FolderOf(besides) + "/.quorvel-verify-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            m_error = errno;
            return;
        }
        m_path = pattern;
    }
    ~ScratchFolder() {
        if (m_path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    int error() const { return m_error; }

private:
    std::string m_path;
    int m_error = 0;
};

} // namespace

VerifyOutcome VerifyBackupByRestore(const VerifyRequest& request, ChildSlot* children) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point begin = Clock::now();
    VerifyOutcome outcome;
    ScratchFolder scratch(request.backupFile);
    if (scratch.path().empty()) {
        outcome.detail = "Can't create a scratch folder beside the backup: " + SystemErrorText(scratch.error());
        return outcome;
    }
    if (request.scratchMade)
        request.scratchMade(scratch.path());
    std::string lockFolder = scratch.path() + "/lock";
    if (::mkdir(lockFolder.c_str(), 0700) != 0) {
        outcome.detail = "Can't create a scratch folder beside the backup: " + SystemErrorText(errno);
        return outcome;
    }
    std::string database = scratch.path() + "/verify.fdb";
    std::string output = scratch.path() + "/restore.log";

    LaunchRequest launch;
    launch.program = request.gbakProgram;
    // GBAK's messages, its questions about further volumes included, go to standard output and error.
    UniqueFd outputFd(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!outputFd) {
        outcome.detail = "Can't create a file in the scratch folder: " + SystemErrorText(errno);
        return outcome;
    }
    launch.outputFd = outputFd.get();
    launch.arguments = {request.gbakProgram, "-c", request.backupFile, database};
    std::vector<std::string> environment = ChildEnvironment(request.baseEnvironment, request.credentials);
    std::erase_if(environment, [](const std::string& entry) { return entry.rfind("FIREBIRD_LOCK=", 0) == 0; });
    environment.push_back("FIREBIRD_LOCK=" + lockFolder);
    launch.environment = std::move(environment);
    launch.niceValue = request.priority.niceValue;
    launch.idleIoClass = request.priority.idleIoClass;

    ProcessResult result = RunAndWaitProcess(launch, children);
    outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    if (!result.started) {
        outcome.detail = "Can't execute GBAK.EXE: " + SystemErrorText(result.error);
        return outcome;
    }
    outcome.started = true;
    outcome.exitStatus = result.exitStatus;
    struct stat st {};
    outcome.ok = result.exitStatus == 0 && ::stat(database.c_str(), &st) == 0 && st.st_size > 0;
    if (!outcome.ok) {
        outcome.detail = outputTail(output, 3);
        // Measured while the restored part of the database still takes its space.
        outcome.outOfSpace = outOfSpace(scratch.path());
    }
    return outcome;
}
