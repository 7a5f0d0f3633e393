#include "EndToEndFixture.h"

#include "Firebird.h"
#include "core/ConfigWriter.h"
#include "core/ProfileStore.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// quorsvc /run is given this long (ASan build on a busy machine) before timeout ends it.
constexpr const char* RunBound = "180";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace

void EndToEndFixture::SetUp() {
    program = dir.file("quorsvc");
    database = dir.file("sales.fdb");
    backups = dir.file("backup");
    mirror = dir.file("mirror");
    logs = dir.file("logs");
    runLog = logs + "/sales.log";
    ftpHome = dir.file("ftp-home");
    ftpFolder = ftpHome + "/offsite";
    for (const std::string& folder : {backups, mirror, logs, ftpFolder, dir.file("smtp")})
        std::filesystem::create_directories(folder);
    std::filesystem::copy_file(QUORSVC_PATH, program);
    const Status created = firebird::createDatabase(database, Rows);
    ASSERT_TRUE(created) << created.error();

    ftp = std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3", QUORVEL_PEERS_DIR "/ftp_server.py",
                                                                 "--user", FtpUser, FtpPassword, ftpHome, "elradfmw"},
                                        dir.file("ftp-server.log"));
    ftpPort = ftp->waitForPortLine(15s);
    ASSERT_NE(ftpPort, 0) << "FTP server did not start";

    smtp = std::make_unique<SmtpPeer>(dir.file("smtp"));
    PeerOptions mail;
    mail.tls = "starttls";
    mail.user = MailUser;
    mail.password = MailPassword;
    const Status listening = smtp->start(mail);
    ASSERT_TRUE(listening) << listening.error();
}

void EndToEndFixture::TearDown() {
    if (HasFailure()) {
        std::cout << "--- quorsvc output\n"
                  << commandOutput << "--- Trace.log\n"
                  << readFile(dir.file("Trace.log")) << "--- Error_7.log\n"
                  << readFile(dir.file("Error_7.log")) << "--- run log\n"
                  << readFile(runLog) << "--- FTP server output\n"
                  << (ftp ? ftp->output() : "") << "--- SMTP server output\n"
                  << (smtp ? smtp->output() : "") << "---\n";
    }
    smtp.reset();
    ftp.reset();
}

TGBAKTask EndToEndFixture::deliveringTask() const {
    TGBAKTask task;
    task.Database = database;
    task.UserName = firebird::User;
    task.Password = firebird::Password;
    task.File = true;
    task.LocalFldr = backups;
    task.MirrorFldr = mirror;
    task.Zipped = true;
    task.ZIPpass = ZipPassword;
    task.Plain = true;
    task.Preserved = 3;
    task.Monday = task.Tuesday = task.Wednesday = task.Thursday = task.Friday = true;
    task.Time = 22;
    task.Priority = 1;
    task.LogFile = true;
    task.LogFileName = runLog;
    task.ZipLogFile = true;
    task.EMail = true;
    task.EMailError = true;
    task.Address = "\"Backup Admin\" <admin@example.com>; ops@example.com";
    task.SMTP = "127.0.0.1";
    task.SMTPport = smtp->port();
    task.SMTPuser = MailUser;
    task.SMTPpass = MailPassword;
    task.MailSecurity = 2;
    task.FTPMirror1 = true;
    task.FTPhost = "127.0.0.1";
    task.FTPport = ftpPort;
    task.FTPuser = FtpUser;
    task.FTPpass = FtpPassword;
    task.FTPfolder = "offsite";
    task.FTPpassive = true;
    task.AfterExecute = MissingProgram;
    return task;
}

void EndToEndFixture::writeConfiguration(const TGBAKTask& task, const SchedulerOptions& options) {
    const std::string path = dir.file("QUORMAN.CFG");
    Status written = WriteOptions(path, options, false);
    ASSERT_TRUE(written) << written.error();
    written = WriteTask(path, std::to_string(TaskNumber), task, false);
    ASSERT_TRUE(written) << written.error();
    // The dialog has no field for it: the administrator adds the key by hand.
    ProfileStore store;
    written = store.load(path);
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(store.section("Options").writeString("MailCAFile", testCerts().caFile));
    written = store.save(path);
    ASSERT_TRUE(written) << written.error();
}

int EndToEndFixture::runCommand(int number) {
    return firebird::runProgram({"/usr/bin/timeout", "-k", "10", RunBound, program, "/run", std::to_string(number)}, {},
                                &commandOutput);
}

std::vector<std::string> EndToEndFixture::traceMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : lines(readFile(dir.file("Trace.log")))) {
        const size_t arrow = line.find(" -> ");
        messages.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
    }
    return messages;
}

std::vector<std::string> EndToEndFixture::filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ArchiveEntry> listArchive(const std::string& archive, const std::string& password, std::string& log) {
    std::string output;
    const int rc = firebird::runProgram({"/usr/bin/7z", "l", "-slt", "-p" + password, archive}, {}, &output);
    log += output;
    std::vector<ArchiveEntry> entries;
    if (rc != 0)
        return entries;
    // The archive's own block comes before the "----------" line; one block per entry after it.
    bool inEntries = false;
    for (const std::string& line : lines(output)) {
        if (line == "----------")
            inEntries = true;
        else if (!inEntries)
            continue;
        else if (line.rfind("Path = ", 0) == 0)
            entries.push_back({line.substr(7), false, {}});
        else if (!entries.empty() && line == "Encrypted = +")
            entries.back().encrypted = true;
        else if (!entries.empty() && line.rfind("Method = ", 0) == 0)
            entries.back().method = line.substr(9);
    }
    return entries;
}

bool extractArchive(const std::string& archive, const std::string& password, const std::string& folder,
                    std::string& log) {
    std::string output;
    const int rc =
        firebird::runProgram({"/usr/bin/7z", "x", "-y", "-p" + password, "-o" + folder, archive}, {}, &output);
    log += output;
    return rc == 0;
}
