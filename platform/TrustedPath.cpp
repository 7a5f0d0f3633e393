#include "TrustedPath.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <deque>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int MaxLinks = 40;

std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

// Who besides root may change the file or folder: "user ann", "group staff", "every user"; empty when nobody.
// The owner may change the permissions, so an owner other than root counts whatever the mode says.
std::string otherWriter(const struct stat& info) {
    if (info.st_uid != 0)
        return "user " + userName(info.st_uid);
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if (sticky)
        return {};
    if ((info.st_mode & S_IWOTH) != 0)
        return "every user";
    if ((info.st_mode & S_IWGRP) != 0)
        return "group " + groupName(info.st_gid);
    return {};
}

Status judge(const std::string& path, const struct stat& info) {
    const std::string writer = otherWriter(info);
    return writer.empty() ? Status::success() : Status::failure(path + " is writable by " + writer);
}

void pushComponents(std::deque<std::string>& pending, const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream stream(path);
    for (std::string part; std::getline(stream, part, '/');)
        if (!part.empty() && part != ".")
            parts.push_back(part);
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::string parentOf(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string absolute(const std::string& path) {
    if (path.starts_with('/'))
        return path;
    std::vector<char> buffer(4096);
    const char* cwd = ::getcwd(buffer.data(), buffer.size());
    return cwd ? std::string(cwd) + "/" + path : "/" + path;
}

} // namespace

// Resolves the path one entry at a time, as the kernel does, judging every folder it passes through and the
// entry it ends on; a link's target replaces the link in the entries still to walk.
Status CheckRootOnly(const std::string& path) {
    if (path.empty())
        return Status::failure("An empty path names no file");
    struct stat info {};
    if (::lstat("/", &info) != 0)
        return Status::failure("/: " + SystemErrorText(errno));
    if (Status root = judge("/", info); !root)
        return root;
    std::deque<std::string> pending;
    pushComponents(pending, absolute(path));
    std::string current = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == "..") {
            current = parentOf(current);
            continue;
        }
        const std::string next = joined(current, name);
        if (::lstat(next.c_str(), &info) != 0) {
            // Nothing there: only who may write the folder could put something there, and the folder passed.
            if (errno == ENOENT || errno == ENOTDIR)
                return Status::success();
            return Status::failure(next + ": " + SystemErrorText(errno));
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > MaxLinks)
                return Status::failure(path + ": " + SystemErrorText(ELOOP));
            std::vector<char> target(4096);
            const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<size_t>(length) >= target.size())
                return Status::failure(next + ": " + SystemErrorText(length < 0 ? errno : ENAMETOOLONG));
            const std::string text(target.data(), static_cast<size_t>(length));
            if (text.starts_with('/'))
                current = "/";
            pushComponents(pending, text);
            continue;
        }
        if (Status judged = judge(next, info); !judged)
            return judged;
        if (!S_ISDIR(info.st_mode) && !pending.empty())
            return Status::success(); // a file in the middle of the path: nothing further can exist
        current = next;
    }
    return Status::success();
}

bool RunsAsRoot() {
    return ::geteuid() == 0;
}
