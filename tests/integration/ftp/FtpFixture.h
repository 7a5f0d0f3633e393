#pragma once

#include "Peer.h"
#include "TempDir.h"
#include "TraceLog.h"
#include "engine/run/RunContext.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A real FTP server (pyftpdlib) on 127.0.0.1 with a home folder in the test's temporary folder, a backup file
// to upload, and the trace log of the run beside a test program folder.
class FtpFixture : public ::testing::Test {
protected:
    struct ServerUser {
        std::string name;
        std::string password;
        std::string permissions; // pyftpdlib letters: "elradfmw" full, "elr" read only
    };

    static inline const std::string User = "backup";
    static inline const std::string Password = "Pw-9f3#kq";
    static inline const std::string BackupName = "Sales_7.DL5";
    // What a test puts on the server under the slot's name before an upload that must leave it as it was.
    static inline const std::string OlderCopy = "older backup of the slot";

    void SetUp() override;
    void TearDown() override;

    // Starts the server with these users, all sharing the home folder; extra arguments go to the script.
    // Returns its port, 0 on failure.
    int startServer(const std::vector<ServerUser>& users, const std::vector<std::string>& extra = {});
    // A task uploading to the server as User into folder "backups".
    TGBAKTask ftpTask() const;
    // Runs the upload step for the backup file and returns the run's context.
    std::unique_ptr<RunContext> upload(const TGBAKTask& task, const SchedulerOptions& options = {});
    // The message of an error line of the run, without its time stamp.
    static std::string errorMessage(const std::string& line) { return MessageOf(line); }
    // Messages of the trace log, without their time stamps.
    std::vector<std::string> traceMessages() const;
    bool traced(const std::string& message) const;
    std::string serverFile(const std::string& relative) const { return home + "/" + relative; }
    // Output of the peers, shown when a test fails.
    void addPeerLog(const std::string& name, const PeerProcess* peer) { peerLogs.push_back({name, peer}); }

    TempDir tmp;
    std::string home;
    std::string backupFile;
    std::string backupContent;
    std::unique_ptr<PeerProcess> server;
    int serverPort = 0;

private:
    std::vector<std::pair<std::string, const PeerProcess*>> peerLogs;
};
