#pragma once

#include "Peer.h"
#include "SmtpPeer.h"
#include "TempDir.h"
#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A copy of quorsvc in a folder of its own with its QUORMAN.CFG, a real database, and the real peers of a
// delivering task: an FTP server and an SMTP server with STARTTLS and AUTH LOGIN, both on 127.0.0.1.
class EndToEndFixture : public ::testing::Test {
protected:
    static constexpr int Rows = 25;
    static constexpr int TaskNumber = 7;
    static inline const std::string ZipPassword = "Zp-4e#9 x";
    static inline const std::string FtpUser = "backup";
    static inline const std::string FtpPassword = "Ftp-7q!w";
    static inline const std::string MailUser = "mailer";
    static inline const std::string MailPassword = "Mail-3k$v";
    static inline const std::string MissingProgram = "/nonexistent/quorvel-after-backup --done";

    void SetUp() override;
    void TearDown() override;

    // The task: plain set of three slots, zipped with a password and the run log, mirror folder, FTP upload
    // into a folder (passive), run log and error e-mails over STARTTLS, and an AfterExecute that cannot start.
    TGBAKTask deliveringTask() const;
    // Writes QUORMAN.CFG beside the program as the manager does, MailCAFile included.
    void writeConfiguration(const TGBAKTask& task, const SchedulerOptions& options);
    // quorsvc /run N, bounded in time; returns its exit code and keeps what it printed.
    int runCommand(int number);

    // Messages of the trace log without their time stamps.
    std::vector<std::string> traceMessages() const;

    TempDir dir;
    std::string program, database, backups, mirror, logs, runLog, ftpHome, ftpFolder;
    std::string commandOutput;
    std::unique_ptr<PeerProcess> ftp;
    std::unique_ptr<SmtpPeer> smtp;
    int ftpPort = 0;
};

// One entry as 7-Zip lists it with the password.
struct ArchiveEntry {
    std::string path;
    bool encrypted = false;
    std::string method;
};

// The entries of a zip archive (7z l -slt -p); empty when 7-Zip cannot list it (its output goes to log).
std::vector<ArchiveEntry> listArchive(const std::string& archive, const std::string& password, std::string& log);
// Extracts every entry into folder with 7-Zip; false when it fails (its output goes to log).
bool extractArchive(const std::string& archive, const std::string& password, const std::string& folder,
                    std::string& log);
