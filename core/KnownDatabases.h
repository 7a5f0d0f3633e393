#pragma once

#include <string>
#include <vector>

// The databases the properties dialog offers in its list: those of the InterBase client's settings file and the
// aliases of the Firebird servers installed here.
struct KnownDatabases {
    std::vector<std::string> databases;
    // The user name the settings file gives (empty when none).
    std::string user;
};

// Where the InterBase client's settings file lies on this system.
inline constexpr const char* InterbaseIniPath = "/etc/INTERBAS.INI";

// Reads the InterBase client's settings file: a section "LOCAL SERVER" (any case) gives its USERNAME, replacing
// any other, and its DATABASE0, DATABASE1, ... as they are; any other section names a remote server, gives its
// USERNAME only while none is known, and its databases prefixed by the server name as its NETWORKPROTOCOL says
// (TCP/IP "srv:path", NETBEUI "\\srv\path", any other "srv@path", none: the path alone). A missing file gives
// nothing. The DATABASEn keys of a section end at the first empty or missing one.
KnownDatabases ScanInterbaseIni(const std::string& path);

// The alias names of Firebird's databases.conf files, in file order: the name left of "=" of each line outside a
// per-database block ("{ ... }"), without comments ("#" to the end of the line). Missing files give nothing.
std::vector<std::string> ReadDatabaseAliases(const std::vector<std::string>& files);

// The databases.conf files of the Firebird installations here: /etc/firebird/<version>/databases.conf (in name
// order) and /opt/firebird/databases.conf.
std::vector<std::string> DatabasesConfFiles();

// Whether an alias names a Firebird security database ("security.db", "security3.fdb"): never one to back up as a
// task's database.
bool IsSecurityDatabaseAlias(const std::string& alias);

// The database a new task proposes: the first of the settings file, else the first alias that is not a security
// database, else the placeholder that shows the syntax.
std::string ProposedDatabase(const KnownDatabases& known, const std::vector<std::string>& aliases);
