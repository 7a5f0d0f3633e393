#pragma once

#include "ChildProgram.h"
#include "platform/Status.h"
#include "platform/UniqueFd.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Real Firebird for tests: databases made with isql-fb (embedded engine) and, when a test needs one, the
// server started as user firebird on 127.0.0.1:3050.
namespace firebird {

inline const std::string User = "SYSDBA";
inline const std::string Password = "masterkey";

// The general runProgram of ChildProgram.h, which most callers here reach as firebird::runProgram.
using ::runProgram;

// Creates the database file at path with the table T1 (ID INTEGER, NAME VARCHAR(40)) holding rows rows
// named "row-1", "row-2", ... (embedded engine, SYSDBA).
Status createDatabase(const std::string& path, int rows);

// Number of rows of T1 in the database (embedded engine), or -1 when it cannot be read.
int countRows(const std::string& database);

// Backs the database up into the file backup (gbak -b, embedded engine, SYSDBA).
Status backupDatabase(const std::string& database, const std::string& backup);

// Restores a backup made by gbak into a new database file (gbak -c, embedded engine).
Status restoreBackup(const std::string& backup, const std::string& database);

// Gives path (and everything under it) to the user firebird, so the server can read databases and write
// backups there. Needs root.
Status grantToFirebird(const std::string& path);

// The Firebird server as a child process of the test. One server at a time on the machine: start() waits
// (bounded) for a cross-process lock that other test programs using this fixture also take.
class FirebirdServer {
public:
    FirebirdServer() = default;
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // Starts the server and waits until it accepts connections on 127.0.0.1:3050. The failure text says why
    // it could not (not root, port taken by another program, server exited).
    Status start();
    void stop();
    bool running() const { return m_server && m_server->running(); }
    // What the server printed so far (for failure messages).
    std::string output() const;

    static constexpr int Port = 3050;

private:
    std::unique_ptr<ChildProgram> m_server;
    UniqueFd m_lock; // held while the server runs: one test program's server at a time
    std::string m_outputFile;
};

} // namespace firebird
