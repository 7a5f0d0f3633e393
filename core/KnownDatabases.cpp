/*
 * Gathers the database names the properties dialog offers, from two sources: the InterBase
 * settings file, read through ProfileStore, and Firebird's databases.conf files, scanned line by
 * line. DatabasesConfFiles finds the conf files and ReadDatabaseAliases pulls out their top-level
 * alias names. ProposedDatabase picks one default, first from the settings file's databases and
 * then from the aliases, skipping security databases. Missing or unreadable files contribute
 * nothing instead of failing.
 */
#include "KnownDatabases.h"

#include "ProfileStore.h"
#include "TaskForm.h"
#include "platform/FileKind.h"
#include "platform/ReadFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The entry of a remote server's database by the server's protocol.
std::string remoteEntry(const std::string& server, const std::string& protocol, const std::string& path) {
    // The protocol compares without regard to case. For example, server "db1" with protocol
    // "tcp/ip" and path "/data/x.fdb" gives "db1:/data/x.fdb".
    const std::string kind = upper(protocol);
    if (kind.empty())
        return path;
    if (kind == "TCP/IP")
        return server + ":" + path;
    if (kind == "NETBEUI")
        return "\\\\" + server + "\\" + path;
    return server + "@" + path;
}

} // namespace

KnownDatabases ScanInterbaseIni(const std::string& path) {
    KnownDatabases known;
    ProfileStore store;
    // A missing file loads as empty and adds nothing; a file that exists but cannot be read is
    // dropped in the same way, with no message.
    if (!store.load(path))
        return known;
    for (const ProfileSection& section : store.sections()) {
        const bool local = upper(section.name()) == "LOCAL SERVER";
        // The local section overwrites the user even when a remote section came before it; a
        // remote section only fills a user that is still empty.
        if (local || known.user.empty())
            known.user = section.readString("USERNAME");
        // Numbering starts at DATABASE0 and stops at the first gap, so a section with DATABASE0
        // and DATABASE2 gives only the first.
        for (int index = 0;; ++index) {
            const std::string database = section.readString("DATABASE" + std::to_string(index));
            if (database.empty())
                break;
            known.databases.push_back(
                local ? database : remoteEntry(section.name(), section.readString("NETWORKPROTOCOL"), database));
        }
    }
    return known;
}

std::vector<std::string> ReadDatabaseAliases(const std::vector<std::string>& files) {
    std::vector<std::string> aliases;
    for (const std::string& file : files) {
        // A file that cannot be read adds no alias.
        std::string text;
        std::ignore = ReadWholeFile(file, text);
        int depth = 0;
        for (size_t start = 0; start < text.size();) {
            // find gives npos for a last line with no '\n'; the min clamps it to the text size, so
            // that line is still read and the loop ends.
            const size_t end = std::min(text.find('\n', start), text.size());
            std::string line = text.substr(start, end - start);
            start = end + 1;
            // The comment is cut before trimming, so "db = /x # note" becomes "db = /x".
            line = trimmed(line.substr(0, line.find('#')));
            // A brace counts only at the start of a line. The depth keeps key=value lines inside
            // per-database blocks from being taken as aliases.
            if (line.starts_with('{')) {
                ++depth;
                continue;
            }
            if (line.starts_with('}')) {
                // An unmatched closing brace cannot push the depth below zero, so later top-level
                // aliases still count.
                depth = std::max(0, depth - 1);
                continue;
            }
            const auto equals = line.find('=');
            if (depth == 0 && equals != std::string::npos) {
                const std::string alias = trimmed(line.substr(0, equals));
                if (!alias.empty())
                    aliases.push_back(alias);
            }
        }
    }
    return aliases;
}

std::vector<std::string> DatabasesConfFiles() {
    std::vector<std::string> files;
    std::error_code error;
    // With the error_code overload, a missing /etc/firebird gives no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator("/etc/firebird", error)) {
        if (std::string file = (entry.path() / "databases.conf").string(); IsRegularFile(file))
            files.push_back(std::move(file));
    }
    // Sorting the full paths orders the installations by folder name; the /opt file is added after
    // the sort, so it comes last.
    std::sort(files.begin(), files.end());
    if (IsRegularFile("/opt/firebird/databases.conf"))
        files.emplace_back("/opt/firebird/databases.conf");
    return files;
}

bool IsSecurityDatabaseAlias(const std::string& alias) {
    std::string name;
    for (char c : alias)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name must be "security" followed by any digits and then nothing, ".db" or ".fdb". So
    // "Security3.FDB" matches, while "securityx" and "security.conf" do not.
    if (name.rfind("security", 0) != 0)
        return false;
    size_t at = 8;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])))
        ++at;
    const std::string rest = name.substr(at);
    return rest.empty() || rest == ".db" || rest == ".fdb";
}

std::string ProposedDatabase(const KnownDatabases& known, const std::vector<std::string>& aliases) {
    // The settings file's first entry wins over every alias, and it is not tested with
    // IsSecurityDatabaseAlias.
    if (!known.databases.empty())
        return known.databases.front();
    for (const std::string& alias : aliases) {
        if (!IsSecurityDatabaseAlias(alias))
            return alias;
    }
    return DatabasePlaceholder;
}
