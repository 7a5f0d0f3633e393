/*
 * Sets up a local FTP server and a backup file for upload tests. SetUp points the program folder
 * at the test's temporary folder and writes the file. startServer launches the server script and
 * stores its port, which ftpTask then reads, so a test starts the server before building a task.
 * upload runs the upload step with tracing forced on, so traced and traceMessages always have a
 * Trace.log to read. TearDown prints the logs only when the test failed.
 */
#include "FtpFixture.h"

#include "RandomBytes.h"
#include "TraceLog.h"
#include "core/ProgramFolder.h"
#include "engine/run/FtpStep.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

using namespace std::chrono_literals;

// Trace.log is read from the temporary folder later, which works because the program folder is set
// here; the "backups" folder exists because ftpTask uploads into it.
void FtpFixture::SetUp() {
    setProgramFolder(tmp.path());
    home = tmp.file("server");
    std::filesystem::create_directories(home + "/backups");
    std::filesystem::create_directories(tmp.file("local"));
    backupFile = tmp.file("local/" + BackupName);
    // Every byte value, line ends included, so a text-mode transfer would show.
    backupContent = RandomBytes(300 * 1024 + 17, 7);
    // The explicit count of 6 also copies the trailing NUL, which a plain C-string overload would
    // stop before; the first bytes thus hold line ends and control bytes at known places.
    backupContent.replace(0, 6, "\r\n\n\r\x1a\0", 6);
    ASSERT_TRUE(writeFile(backupFile, backupContent));
}

void FtpFixture::TearDown() {
    // Passing tests print nothing; a failing one shows the trace, the server output and every peer
    // registered through addPeerLog.
    if (HasFailure()) {
        std::cout << "--- trace log\n" << readFile(tmp.file("Trace.log"));
        if (server)
            std::cout << "--- FTP server output\n" << server->output();
        for (const auto& [name, peer] : peerLogs)
            std::cout << "--- " << name << " output\n" << peer->output();
    }
    server.reset();
    setProgramFolder(tmp.path());
}

int FtpFixture::startServer(const std::vector<ServerUser>& users, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"/usr/bin/python3", QUORVEL_PEERS_DIR "/ftp_server.py"};
    // Each user becomes five arguments, and all users share the same home folder.
    for (const ServerUser& user : users)
        argv.insert(argv.end(), {"--user", user.name, user.password, home, user.permissions});
    argv.insert(argv.end(), extra.begin(), extra.end());
    server = std::make_unique<PeerProcess>(argv, tmp.file("ftp_server.log"));
    // The port is kept for ftpTask; 0 means the server gave no port line within 10 seconds.
    serverPort = server->waitForPortLine(10s);
    return serverPort;
}

TGBAKTask FtpFixture::ftpTask() const {
    TGBAKTask task;
    task.FTPMirror1 = true;
    task.FTPhost = "127.0.0.1";
    task.FTPport = serverPort;
    task.FTPuser = User;
    task.FTPpass = Password;
    task.FTPfolder = "backups";
    task.FTPpassive = true;
    return task;
}

std::unique_ptr<RunContext> FtpFixture::upload(const TGBAKTask& task, const SchedulerOptions& options) {
    SchedulerOptions withTrace = options;
    // Tracing is forced on so that traced and traceMessages find the run's messages.
    withTrace.Trace = true;
    auto ctx = std::make_unique<RunContext>(false, 7, task, withTrace);
    ctx->FinalFileName = backupFile;
    UploadBackup(*ctx);
    return ctx;
}

std::vector<std::string> FtpFixture::traceMessages() const {
    return TraceMessages(tmp.file("Trace.log"));
}

// Only exact messages match; time stamps are already removed by traceMessages.
bool FtpFixture::traced(const std::string& message) const {
    const std::vector<std::string> messages = traceMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}
