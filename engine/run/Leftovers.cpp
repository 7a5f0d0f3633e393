/*
 * Keeps a record of what a run makes in the backup folder inside the task's lock file. note
 * appends "kind path" lines, clear empties the file, and removeLeftovers reads a record left
 * non-empty, hands it to RemoveLeftovers and then clears it. RemoveLeftovers removes only paths in
 * the task's backup folder whose names match what a run of the task makes, and reports what it
 * removed, or could not remove, as errors of the run.
 */
#include "Leftovers.h"

#include "RunContext.h"
#include "engine/gbak/BackupNaming.h"
#include "platform/FileFlush.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A record never grows past a few lines; more is not one of ours.
constexpr size_t MaxRecord = 64 * 1024;

// Empty text passes. The cast to unsigned char keeps ctype tests defined for bytes above 127.
bool allOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// With no slash, rfind gives npos, and npos + 1 wraps to 0, so "x.tmp" stays "x.tmp". "/b/x.tmp"
// gives "x.tmp".
std::string nameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// prefix followed by exactly count letters or digits.
bool randomName(const std::string& name, const std::string& prefix, size_t count) {
    // The size test comes first, so substr never starts past the end.
    return name.size() == prefix.size() + count && name.starts_with(prefix) &&
           allOf(std::string_view(name).substr(prefix.size()), isalnum);
}

struct Removal {
    std::vector<std::string> removed;
    std::vector<std::string> failed;
};

// lstat looks at a link itself, and unlink removes the link, never its target. A path that no
// longer exists counts as neither removed nor failed.
void removeFile(const RunContext& run, const std::string& path, Removal& removal) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        run.Trace("Not removed, not a file: " + path);
        return;
    }
    if (::unlink(path.c_str()) == 0) {
        run.Trace("Removed what an earlier run left: " + path);
        removal.removed.push_back(path);
    } else {
        run.Trace("Can't remove what an earlier run left: " + path + ". Error: " + SystemErrorText(errno));
        removal.failed.push_back(path);
    }
}

void removeFolder(const RunContext& run, const std::string& path, Removal& removal) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    // Because of lstat, a link to a folder is refused. So is a folder of another owner.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        run.Trace("Not removed, not a folder of ours: " + path);
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!error) {
        run.Trace("Removed what an earlier run left: " + path);
        removal.removed.push_back(path);
    } else {
        run.Trace("Can't remove what an earlier run left: " + path + ". Error: " + error.message());
        removal.failed.push_back(path);
    }
}

// The zip library's temporary copies of the slot's archive.
void removeArchiveTemporaries(const RunContext& run, const std::string& slot, Removal& removal) {
    const std::string folder = FolderOf(slot);
    const std::string prefix = nameOf(slot) + ".zip.";
    std::vector<std::string> found;
    // Names are gathered before any removal, so unlinking does not disturb readdir. A folder that
    // cannot be opened yields nothing.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (randomName(entry->d_name, prefix, 6))
                found.push_back(folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    for (const std::string& path : found)
        removeFile(run, path, removal);
}

std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths)
        text += (text.empty() ? "" : ", ") + path;
    return text;
}

} // namespace

void RemoveLeftovers(RunContext& run, const std::string& record) {
    const std::string& folder = run.Task.LocalFldr;
    const std::string slotPrefix = BackupBaseName(run.Task.Database) + "_" + std::to_string(run.TaskNumber);
    Removal removal;
    size_t start = 0;
    while (start < record.size()) {
        // A last line without '\n' ends at the record's size, and start then moves past the end
        // and stops the loop.
        const size_t end = std::min(record.find('\n', start), record.size());
        const std::string line = record.substr(start, end - start);
        start = end + 1;
        const size_t space = line.find(' ');
        // Empty lines and lines without a space are skipped.
        if (space == std::string::npos)
            continue;
        const std::string kind = line.substr(0, space);
        const std::string path = line.substr(space + 1);
        const std::string name = nameOf(path);
        // Only names in the task's backup folder, as a run of this task makes them there.
        if (folder.empty() || folder.front() != '/' || path.find('/') == std::string::npos ||
            FolderOf(path) != folder) {
            run.Trace("Not removed, not in the task's backup folder: " + path);
            continue;
        }
        // Eight digits plus ".tmp" make twelve characters, as in "12345678.tmp".
        if (kind == "backup" && name.size() == 12 && name.ends_with(".tmp") &&
            allOf(std::string_view(name).substr(0, 8), isdigit))
            removeFile(run, path, removal);
        else if (kind == "slot" && (name.starts_with(slotPrefix + ".") || name.starts_with(slotPrefix + "_")))
            removeArchiveTemporaries(run, path, removal);
        else if (kind == "verify" && randomName(name, ".quorvel-verify-", 6))
            removeFolder(run, path, removal);
        else
            run.Trace("Not removed, not a name of ours: " + path);
    }
    const std::string number = std::to_string(run.TaskNumber);
    // Even a successful removal is an error of the run, so the user learns that the earlier run
    // was cut short.
    if (!removal.removed.empty())
        run.AddRunError("Clean step: An earlier run of task #" + number +
                        " was ended before it could clean up (the program was killed or the system stopped). Removed "
                        "what it left: " +
                        listed(removal.removed) + ".");
    if (!removal.failed.empty())
        run.AddRunError("Clean step: Can't remove what an earlier run of task #" + number +
                        " left: " + listed(removal.failed) + ".");
}

void LeftoverRecord::removeLeftovers(RunContext& run) const {
    struct stat st {};
    // A failed fstat or an empty record returns before clear, leaving the file as it was.
    if (::fstat(m_fd, &st) != 0 || st.st_size == 0)
        return;
    // A lock file another user made (a run of the other program under another account) names what that user
    // may remove: this run does not act on it.
    if (st.st_uid != ::geteuid()) {
        run.Trace("What an earlier run left is not removed: the lock file belongs to another user.");
    } else {
        // At most MaxRecord bytes are read. pread ignores the file offset, and a failed read gives
        // an empty record, which removes nothing.
        std::string record(std::min<size_t>(static_cast<size_t>(st.st_size), MaxRecord), '\0');
        const ssize_t got = ::pread(m_fd, record.data(), record.size(), 0);
        record.resize(got > 0 ? static_cast<size_t>(got) : 0);
        run.Trace("An earlier run of the task did not end normally; looking for what it left.");
        RemoveLeftovers(run, record);
    }
    // Clearing also drops paths that could not be removed, so each leftover is reported only once.
    // A record in another user's lock file is cleared too.
    clear();
}

void LeftoverRecord::note(const RunContext& run, const std::string& kind, const std::string& path) const {
    const std::string line = kind + " " + path + "\n";
    // ftruncate leaves the file offset where it was, so without seeking to the end a write could
    // land past the new end and leave a gap of zero bytes. A failed write is only traced.
    if (::lseek(m_fd, 0, SEEK_END) < 0 || !WriteAll(m_fd, line))
        run.Trace("Can't write down " + path + " in the task's lock file. Error: " + SystemErrorText(errno));
}

void LeftoverRecord::clear() const {
    std::ignore = ::ftruncate(m_fd, 0);
}
