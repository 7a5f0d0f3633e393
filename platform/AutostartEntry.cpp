#include "AutostartEntry.h"

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const EntryName = "quorman.desktop";

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// One argument of the Exec key (Desktop Entry Specification, "The Exec key"): always quoted; inside the quotes
// '"', '`', '$' and '\' take a backslash, and '%' is doubled so that it is no field code. The string escape of
// the file (a backslash written as "\\") is applied on top: a literal backslash becomes four.
std::string execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Makes the folder and its missing parents, each new one owner-only (as the XDG base directory rules ask of a
// configuration folder); existing ones are left as they are.
Status makeFolders(const std::string& folder) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::failure("cannot create " + part + ": " + SystemErrorText(errno));
        if (end == std::string::npos)
            return Status::success();
    }
}

} // namespace

std::string AutostartFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/autostart";
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config/autostart";
}

Result<std::string> AutostartEntryText(const std::string& executable) {
    if (std::any_of(executable.begin(), executable.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return Result<std::string>::failure(
            "The program's path cannot stand in an autostart entry (it holds a control character): " + executable);
    // "%%" is the specification's literal "%", but GLib looks for the program under the unexpanded path and then
    // refuses the entry: no form of "%" starts the program on GNOME.
    if (executable.find('%') != std::string::npos)
        return Result<std::string>::failure(
            "The program's path cannot stand in an autostart entry (it holds a percent sign): " + executable);
    if (!IsUtf8(executable))
        return Result<std::string>::failure(
            "The program's path cannot stand in an autostart entry (it is not UTF-8): " + executable);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorman\n"
           "Comment=Quorvel backup manager\n"
           "Exec=" +
           execArgument(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status WriteAutostartEntry(const std::string& executable, const std::string& folder) {
    const Result<std::string> text = AutostartEntryText(executable);
    if (!text)
        return Status::failure(text.error());
    if (folder.empty())
        return Status::failure("The autostart folder is unknown: neither XDG_CONFIG_HOME nor a home folder is set");
    if (Status made = makeFolders(folder); !made)
        return made;
    return WriteFileAtomically(folder + "/" + EntryName, *text, S_IRUSR | S_IWUSR);
}

Status RemoveAutostartEntry(const std::string& folder) {
    if (folder.empty())
        return Status::success();
    const std::string path = folder + "/" + EntryName;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Status::failure("cannot delete " + path + ": " + SystemErrorText(errno));
    return Status::success();
}

bool AutostartEntryExists(const std::string& folder) {
    struct stat info {};
    return !folder.empty() && ::stat((folder + "/" + EntryName).c_str(), &info) == 0;
}
