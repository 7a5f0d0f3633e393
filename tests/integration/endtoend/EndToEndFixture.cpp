/*
 * Builds a sandbox for one end-to-end run: SetUp copies the service program into a temporary
 * folder, creates a database with Rows rows, and starts an FTP server and an SMTP server with
 * STARTTLS and login. deliveringTask points a task at those peers, so it can only be called after
 * SetUp, because it reads their ports. writeConfiguration puts the task into the configuration
 * file beside the copied program, and runCommand then runs that copy under a time limit and keeps
 * its output. On failure, TearDown prints that output and every log before stopping the peers. The
 * 7-Zip helpers let tests list and extract the archives the run produced.
 */
#include "EndToEndFixture.h"

#include "Firebird.h"
#include "TestCerts.h"
#include "TestTasks.h"
#include "TraceLog.h"
#include "core/ConfigWriter.h"
#include "core/ProfileStore.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// quorsvc /run is given this long (ASan build on a busy machine) before timeout ends it.
constexpr const char* RunBound = "180";

// Splits on '\n' with getline, so a final newline adds no empty element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace

// The folder fields are set first because deliveringTask and the tests build every expected path
// from them.
void EndToEndFixture::SetUp() {
    program = dir.file("quorsvc");
    database = dir.file("sales.fdb");
    backups = dir.file("backup");
    mirror = dir.file("mirror");
    logs = dir.file("logs");
    runLog = logs + "/sales.log";
    ftpHome = dir.file("ftp-home");
    ftpFolder = ftpHome + "/offsite";
    // create_directories also makes ftpHome as the parent of ftpFolder; "smtp" is the folder
    // handed to SmtpPeer.
    for (const std::string& folder : {backups, mirror, logs, ftpFolder, dir.file("smtp")})
        std::filesystem::create_directories(folder);
    // The program runs from its own copy so that it finds the configuration file that
    // writeConfiguration puts in this folder.
    std::filesystem::copy_file(QUORSVC_PATH, program);
    const Status created = firebird::createDatabase(database, Rows);
    ASSERT_TRUE(created) << created.error();

    ftp = std::make_unique<PeerProcess>(std::vector<std::string>{"/usr/bin/python3", QUORVEL_PEERS_DIR "/ftp_server.py",
                                                                 "--user", FtpUser, FtpPassword, ftpHome, "elradfmw"},
                                        dir.file("ftp-server.log"));
    // The FTP server prints the port it listens on; a result of 0 means no port line arrived
    // within 15 seconds.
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
    // The dump runs before the peers are reset because it reads their output.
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

// Reads smtp->port() and ftpPort, so it needs both peers started by SetUp.
TGBAKTask EndToEndFixture::deliveringTask() const {
    TGBAKTask task = BackupTask(database, backups, 22);
    task.Saturday = task.Sunday = false;
    task.MirrorFldr = mirror;
    task.Zipped = true;
    task.ZIPpass = ZipPassword;
    task.Preserved = 3;
    task.LogFile = true;
    task.LogFileName = runLog;
    task.ZipLogFile = true;
    MailThrough(task, smtp->port(), "\"Backup Admin\" <admin@example.com>; ops@example.com", MailUser, MailPassword);
    UploadTo(task, ftpPort, FtpUser, FtpPassword, "offsite");
    // An AfterExecute program that cannot be started gives the run exactly one recorded error.
    task.AfterExecute = MissingProgram;
    return task;
}

// An ASSERT here only returns from this helper, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop the test.
void EndToEndFixture::writeConfiguration(const TGBAKTask& task, const SchedulerOptions& options) {
    const Status written =
        WriteTestConfiguration(dir.file("QUORMAN.CFG"), options, {{TaskNumber, task}}, testCerts().caFile);
    ASSERT_TRUE(written) << written.error();
}

int EndToEndFixture::runCommand(int number) {
    // timeout sends TERM once RunBound seconds have passed and KILL 10 seconds after that, so a
    // hung run cannot stall the suite; its printed output goes to commandOutput.
    return firebird::runProgram({"/usr/bin/timeout", "-k", "10", RunBound, program, "/run", std::to_string(number)}, {},
                                &commandOutput);
}

std::vector<std::string> EndToEndFixture::traceMessages() const {
    return TraceMessages(dir.file("Trace.log"));
}

// Parses the technical listing of "7z l -slt": for example "Path = sales.log" yields the path
// "sales.log" (substr(7) skips "Path = "), and later "Encrypted = +" and "Method = ..." lines fill
// in the last entry opened; a non-zero exit code yields no entries.
std::vector<ArchiveEntry> listArchive(const std::string& archive, const std::string& password, std::string& log) {
    std::string output;
    const int rc = firebird::runProgram({"/usr/bin/7z", "l", "-slt", "-p" + password, archive}, {}, &output);
    log += output;
    std::vector<ArchiveEntry> entries;
    if (rc != 0)
        return entries;
    // The archive's own block comes before the "----------" line; one block per entry after it.
    bool inEntries = false;
    // The archive's own block also has a Path line, so lines before the first "----------" are
    // skipped.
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
    // -y answers every prompt with yes, so existing files are overwritten without a prompt; 7-Zip
    // expects -p and -o to be joined to their values with no space.
    const int rc =
        firebird::runProgram({"/usr/bin/7z", "x", "-y", "-p" + password, "-o" + folder, archive}, {}, &output);
    log += output;
    return rc == 0;
}
