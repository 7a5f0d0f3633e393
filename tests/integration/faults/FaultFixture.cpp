/*
 * Builds the state of earlier backup runs that the fault tests start from, and gives each test a
 * program folder with helpers to read its files, trace logs and processes. cachedPreviousRuns
 * takes an exclusive lock on the cache directory, then either loads a set kept for the current
 * quorsvc build or makes a new one. To make one, it creates a database with isql-fb and runs
 * quorsvc's task 1 twice, first unzipped and then zipped. previousRuns computes the result once
 * per process. The process helpers read /proc to find programs still running on a folder's files
 * or below a root process.
 */
#include "FaultFixture.h"

#include "Firebird.h"
#include "TestTasks.h"
#include "TraceLog.h"
#include "core/ConfigWriter.h"
#include "platform/FileLock.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 1,000 rows of 3,840 random bytes each: the backup (about 4 MB) takes a moment and does not compress.
std::string bigDatabaseScript(const std::string& path) {
    // Each row's DATA is 240 appended 16-byte UUIDs (240 × 16 = 3,840 bytes), which fits the
    // varchar(4000) octets column.
    return "create database '" + path +
           "' user 'SYSDBA' password 'masterkey';\n"
           "create table T1 (ID integer not null primary key, NAME varchar(40),\n"
           "    DATA varchar(4000) character set octets);\ncommit;\nset term ^;\n"
           "execute block as\n declare i integer = 1;\n declare j integer;\n"
           " declare s varchar(4000) character set octets;\nbegin\n"
           " while (i <= 1000) do begin\n  s = ''; j = 0;\n"
           "  while (j < 240) do begin s = s || gen_uuid(); j = j + 1; end\n"
           "  insert into T1 values (:i, 'row-' || :i, :s);\n  i = i + 1;\n end\nend^\nset term ;^\ncommit;\n";
}

std::string commandLineOf(pid_t pid) {
    // /proc separates arguments with NULs, and the trailing NUL becomes a trailing blank, so the
    // whole command line can be searched as one string.
    std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

pid_t parentOf(pid_t pid) {
    // /proc/PID/stat: "pid (comm) state ppid ..."; comm may hold blanks and parentheses: read after the last ')'.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    // Returns -1 when no ')' is found, for example when the process vanished before its stat file
    // was read.
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

std::vector<pid_t> allProcesses() {
    std::vector<pid_t> pids;
    if (DIR* proc = ::opendir("/proc")) {
        // atoi gives 0 for non-numeric names such as "self" or ".", and the pid > 0 test then
        // drops them, so only process directories are kept.
        while (const dirent* entry = ::readdir(proc))
            if (const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name)); pid > 0)
                pids.push_back(pid);
        ::closedir(proc);
    }
    return pids;
}

// An exclusive lock on a file, held while the object lives.
class UniqueLock {
public:
    explicit UniqueLock(const std::string& path) : m_lock(path, FileLock::Wait::UntilFree) {
        // A UniqueLock that constructs successfully therefore always holds the lock for its whole
        // lifetime.
        if (!m_lock.locked())
            throw std::runtime_error("cannot lock " + path + ": " + SystemErrorText(m_lock.error()));
    }

private:
    FileLock m_lock;
};

void runGoldenRun(const FaultFolder& folder, TGBAKTask task) {
    SchedulerOptions options;
    options.GBAKFldr = "/usr/bin";
    options.Trace = true;
    folder.writeConfiguration(task, options);
    std::string output;
    // timeout sends TERM after 120 s and KILL 10 s later; any nonzero code, including timeout's
    // own, throws with the program's output.
    const int rc =
        firebird::runProgram({"/usr/bin/timeout", "-k", "10", "120", folder.program(), "/run", "1"}, {}, &output);
    if (rc != 0)
        throw std::runtime_error("the earlier run of task 1 failed (" + std::to_string(rc) + "): " + output);
}

PreviousRuns makePreviousRuns(const std::string& keep) {
    PreviousRuns previous;
    previous.database = keep + "/sales.fdb";
    writeFile(keep + "/create.sql", bigDatabaseScript(previous.database));
    std::string output;
    if (firebird::runProgram({"isql-fb", "-q", "-i", keep + "/create.sql"}, {}, &output) != 0)
        throw std::runtime_error("isql-fb could not create the database: " + output);

    // The golden runs use the release build, not the test build.
    FaultFolder folder(false);
    fs::copy_file(previous.database, folder.file("sales.fdb"));
    TGBAKTask task = folder.task(0, 0);
    task.Zipped = false;
    // The unzipped files are read before the zipped run, so the second run's result cannot stand
    // in for them.
    runGoldenRun(folder, task);
    for (const char* name : {"backup/sales_1.001", "mirror/sales_1.001"})
        previous.files[name] = readFile(folder.file(name));
    task.Zipped = true;
    runGoldenRun(folder, task);
    for (const char* name : {"backup/sales_1.001.zip", "mirror/sales_1.001.zip"})
        previous.files[name] = readFile(folder.file(name));
    // These runs configure no upload, so the off-site copy is taken to be byte-identical to the
    // backup folder's archive.
    previous.files["ftp-home/offsite/sales_1.001.zip"] = previous.files["backup/sales_1.001.zip"];
    for (const auto& [name, bytes] : previous.files) {
        if (bytes.empty())
            throw std::runtime_error("the earlier runs left no " + name);
        fs::create_directories(fs::path(keep + "/files/" + name).parent_path());
        writeFile(keep + "/files/" + name, bytes);
    }
    // The marker is written last, so a creation that threw or was interrupted leaves no "complete"
    // file and is made again on the next call.
    writeFile(keep + "/complete", "");
    return previous;
}

PreviousRuns loadPreviousRuns(const std::string& keep) {
    PreviousRuns previous;
    previous.database = keep + "/sales.fdb";
    // Keys are paths relative to keep/files, matching the names makePreviousRuns wrote.
    for (const auto& entry : fs::recursive_directory_iterator(keep + "/files"))
        if (entry.is_regular_file())
            previous.files[fs::relative(entry.path(), keep + "/files").string()] = readFile(entry.path().string());
    return previous;
}

// Every test program of this suite (CTest runs each case in a process of its own) uses the same earlier runs:
// they are kept in the build tree for the quorsvc they were made with, and made anew when it changes.
PreviousRuns cachedPreviousRuns() {
    const std::string cache = FAULTS_CACHE_DIR;
    fs::create_directories(cache);
    UniqueLock lock(cache + "/lock");
    // A rebuild of quorsvc changes its modification time and therefore the directory name, so
    // stale runs are never reused.
    const auto built = fs::last_write_time(QUORSVC_PATH).time_since_epoch().count();
    const std::string keep = cache + "/quorsvc-" + std::to_string(built);
    PreviousRuns previous;
    if (fileExists(keep + "/complete")) {
        previous = loadPreviousRuns(keep);
    } else {
        // Everything except the lock file is removed, including older builds' sets and half-made
        // ones; this is safe because the lock is held.
        for (const auto& entry : fs::directory_iterator(cache))
            if (entry.path().filename() != "lock")
                fs::remove_all(entry.path());
        fs::create_directories(keep);
        previous = makePreviousRuns(keep);
    }
    // at() throws if the unzipped backup is missing, which fails the first caller.
    previous.backupSize = previous.files.at("backup/sales_1.001").size();
    return previous;
}

} // namespace

const PreviousRuns& previousRuns() {
    // The function-local static is initialized once and is thread-safe. If cachedPreviousRuns
    // throws, the next call tries again.
    static const PreviousRuns previous = cachedPreviousRuns();
    return previous;
}

void writeScript(const std::string& path, const std::string& text) {
    writeFile(path, text);
    // owner_all replaces the existing permissions: read, write and execute for the owner only.
    fs::permissions(path, fs::perms::owner_all);
}

FaultFolder::FaultFolder(bool testBuild) {
    for (const char* folder : {"backup", "mirror", "logs", "ftp-home/offsite"})
        fs::create_directories(file(folder));
    fs::copy_file(testBuild ? QUORSVC_TESTBUILD_PATH : QUORSVC_PATH, program());
}

TGBAKTask FaultFolder::task(int hour, int minute) const {
    TGBAKTask task = BackupTask(file("sales.fdb"), file("backup"), hour, minute);
    task.MirrorFldr = file("mirror");
    task.Zipped = true;
    task.ZIPpass = ZipPassword;
    task.ZipLogFile = true;
    task.LogFile = true;
    task.LogFileName = file("logs/sales.log");
    return task;
}

void FaultFolder::writeConfiguration(const TGBAKTask& task, const SchedulerOptions& options) const {
    if (Status written = WriteTestConfiguration(file("QUORMAN.CFG"), options, {{1, task}}); !written)
        throw std::runtime_error(written.error());
}

void FaultFolder::copyPrevious(const std::string& prefix) const {
    for (const auto& [name, bytes] : previousRuns().files)
        if (name.rfind(prefix, 0) == 0 && !writeFile(file(name), bytes))
            throw std::runtime_error("cannot write " + file(name));
}

std::map<std::string, std::string> FaultFolder::snapshot() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error_code overloads end the walk on the first error instead of throwing, and the files
    // gathered so far are returned.
    for (auto it = fs::recursive_directory_iterator(path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            files[fs::relative(it->path(), path()).string()] = readFile(it->path().string());
    return files;
}

std::vector<std::string> FaultFolder::traceMessages() const {
    return TraceMessages(file("Trace.log"));
}

std::vector<std::string> FaultFolder::errorMessages() const {
    return TraceMessages(file("Error_1.log"));
}

std::vector<std::pair<pid_t, std::string>> FaultFolder::programsLeft() const {
    std::vector<std::pair<pid_t, std::string>> left;
    for (const pid_t pid : allProcesses()) {
        const std::string command = commandLineOf(pid);
        // The test's own children (its peers) are not the run's programs.
        if (pid != ::getpid() && parentOf(pid) != ::getpid() && command.find(path() + "/") != std::string::npos)
            left.emplace_back(pid, command);
    }
    return left;
}

std::vector<std::pair<pid_t, std::string>> processTree(pid_t root) {
    std::map<pid_t, pid_t> parents;
    for (const pid_t pid : allProcesses())
        parents[pid] = parentOf(pid);
    std::vector<std::pair<pid_t, std::string>> tree;
    for (const auto& [pid, parent] : parents) {
        pid_t up = parent;
        // Each process's ancestors are followed up to root, to init (pid 1) or to an unknown
        // parent. The depth cap stops the loop on cycles. Example: with root 100, pid 300 whose
        // parent is 200, whose parent is 100, is included. Root itself is included only if its own
        // ancestors loop back to it.
        for (int depth = 0; up > 1 && up != root && depth < 64; ++depth)
            up = parents.count(up) ? parents[up] : -1;
        if (up == root)
            tree.emplace_back(pid, commandLineOf(pid));
    }
    return tree;
}

bool archiveIsComplete(const std::string& archive, const std::string& password, std::string& log) {
    std::string output;
    // "7z t" tests the archive's integrity by decompressing it with the password. Its output is
    // appended to log whether or not the test passed.
    const int rc = firebird::runProgram({"/usr/bin/7z", "t", "-p" + password, archive}, {}, &output);
    log += output;
    return rc == 0;
}
