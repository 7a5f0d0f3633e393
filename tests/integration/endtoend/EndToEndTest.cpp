/*
 * Drives the service's /run command end to end against the fixture's real peers and checks every
 * result: the files in each folder and on the FTP server, the archive's encrypted entries, a
 * restore of the backup inside it, the run log's summary, the mails received, and the trace.
 * expectedSteps builds the full ordered trace from one mail sequence used twice, and expectTrace
 * compares it with the trace messages read without their time stamps. summaryLines cuts the
 * summary block out of the run log. Each test writes its configuration before running: the first
 * test runs once with an error and checks every delivery in detail, and the second runs twice into
 * one slot to show that each copy is replaced.
 */
#include "EndToEndFixture.h"

#include "Firebird.h"

#include <algorithm>
#include <filesystem>

namespace {

using Names = std::vector<std::string>;

// The trace holds exactly the expected messages, in order; an expected message that ends in "(" stands for
// every message that begins with it.
void expectTrace(const std::vector<std::string>& messages, const std::vector<std::string>& expected) {
    // Compares the shorter length first so that a failure names the first message that differs;
    // the size check afterwards catches missing or extra messages.
    for (size_t i = 0; i < std::min(messages.size(), expected.size()); ++i) {
        // For example, the expected "Trying to execute GBAK.EXE (" matches any message that starts
        // with it, whatever gbak command line follows.
        const bool prefix = expected[i].back() == '(';
        ASSERT_TRUE(prefix ? messages[i].rfind(expected[i], 0) == 0 : messages[i] == expected[i])
            << "trace message " << i << ": " << messages[i] << "\nexpected: " << expected[i];
    }
    ASSERT_EQ(messages.size(), expected.size());
}

// The steps of a zipped, mirrored and uploaded backup with both e-mails, in the order the run takes them.
std::vector<std::string> expectedSteps(const std::string& afterProgram) {
    // The trace of one e-mail; it appears once for the run log and once for the error log, each
    // ending in "Task completed."
    const std::vector<std::string> mail = {"Trying to connect to SMTP server.",
                                           "SMTP server connected.",
                                           "Trying to send MAIL message.",
                                           "MAIL message sent.",
                                           "Trying to disconnect from SMTP server.",
                                           "SMTP server disconnected.",
                                           "Trying to delete zipped log file.",
                                           "Deleted zipped log file.",
                                           "Task completed."};
    std::vector<std::string> steps = {"Trying to execute task #7 with /run command.",
                                      "Trying to generate temporary backup file name.",
                                      "Temporary backup file name generated.",
                                      "Trying to execute GBAK.EXE (",
                                      "Waiting for GBAK.EXE execution end.",
                                      "GBAK.EXE execution ended.",
                                      "Trying to rename temporary backup file with final name.",
                                      "Temporary backup file renamed with final name.",
                                      "Trying to zip backup file.",
                                      "Trying to add partial Log file to zip backup file.",
                                      "Zip wrote.",
                                      "Trying to delete backup file after zip compression.",
                                      "Backup file deleted after zip compression.",
                                      "Backup file mirrored.",
                                      "Trying to connect to FTP server",
                                      "FTP Connection: Success",
                                      "Trying to mirror backup file to FTP server.",
                                      "Backup file mirrored to FTP server.",
                                      "Closing connection to FTP server.",
                                      "Connection to FTP server closed",
                                      "Trying to complete log file information.",
                                      "Log file information completed.",
                                      "Trying to e-mail log file."};
    steps.insert(steps.end(), mail.begin(), mail.end());
    // The failed AfterExecute start and the error log sit between the two e-mails, so the error
    // mail comes second.
    steps.insert(steps.end(), {"Trying to run AfterExecute program: " + afterProgram, "Can't run AfterExecute program.",
                               "Trying to write errors log.", "Errors log wrote.", "Trying to e-mail Error log file."});
    steps.insert(steps.end(), mail.begin(), mail.end());
    return steps;
}

// The lines of the summary block at the end of the run log, from its heading on.
std::vector<std::string> summaryLines(const std::string& log) {
    std::vector<std::string> result;
    // rfind takes the last heading, and only one that starts a line; the leading '\n' is skipped
    // by starting one character later.
    const size_t heading = log.rfind("\nBACKUP SUMMARY");
    if (heading == std::string::npos)
        return result;
    size_t start = heading + 1;
    // For example, "BACKUP SUMMARY (TASK #7)\n\nEnded at x\n" gives three lines, the middle one
    // empty; a final newline adds no empty line, and text without a final newline is still taken
    // up to its end.
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        result.push_back(log.substr(start, end - start));
        start = end == std::string::npos ? log.size() : end + 1;
    }
    return result;
}

} // namespace

// One quorsvc /run of a task that uses every delivery: what lands in each folder, on the FTP server and in
// the mailbox, and what the trace and the error log say.
TEST_F(EndToEndFixture, RunDeliversZipMirrorUploadAndBothMails) {
    SchedulerOptions options;
    options.GBAKFldr = "/usr/bin";
    options.Trace = true;
    // This mode attaches a zipped log, which is why the test expects ".zip" attachments.
    options.EmailMode = 2; // attached zipped log
    ASSERT_NO_FATAL_FAILURE(writeConfiguration(deliveringTask(), options));

    // The run exits with 1 because the AfterExecute program cannot start, even though every
    // delivery succeeds.
    ASSERT_EQ(runCommand(TaskNumber), 1) << "exit code 1: the run recorded an error";

    // Exactly one error, from the program that could not be started; quorsvc prints it too.
    const std::string errorLog = readFile(dir.file("Error_7.log"));
    // The error log must end with this message and contain a single newline, so it is one line
    // long, and the program's printed output must contain it whole.
    const std::string errorMessage = " -> AfterExecute step: Error 2\n";
    ASSERT_GT(errorLog.size(), errorMessage.size());
    EXPECT_EQ(errorLog.substr(errorLog.size() - errorMessage.size()), errorMessage);
    EXPECT_EQ(std::count(errorLog.begin(), errorLog.end(), '\n'), 1) << errorLog;
    EXPECT_NE(commandOutput.find(errorLog), std::string::npos) << commandOutput;

    // Only the archive of the slot stays in the backup folder; the mirror and the FTP server hold the same
    // bytes under the same name, and no temporary or partial file is left anywhere.
    const std::string archiveName = "sales_7.001.zip";
    const std::string archive = backups + "/" + archiveName;
    // Only the zip stays in the backup folder, because the plain backup is deleted once it has
    // been zipped.
    EXPECT_EQ(filesIn(backups), Names{archiveName});
    EXPECT_EQ(filesIn(mirror), Names{archiveName});
    EXPECT_EQ(filesIn(ftpHome), Names{"offsite"});
    EXPECT_EQ(filesIn(ftpFolder), Names{archiveName});
    EXPECT_EQ(filesIn(logs), Names{"sales.log"}) << "the zipped log of the e-mail is deleted after sending";
    // This list also shows that no temporary or partial file is left in the program's folder.
    EXPECT_EQ(filesIn(dir.path()),
              (Names{"Error_7.log", "QUORMAN.CFG", "QUORVEL.STATUS", "QUORVEL.STATUS.lock", "Task_7.lock", "Trace.log",
                     "backup", "ftp-home", "ftp-server.log", "logs", "mirror", "quorsvc", "sales.fdb", "smtp"}));
    const std::string archiveBytes = readFile(archive);
    ASSERT_FALSE(archiveBytes.empty());
    EXPECT_TRUE(readFile(mirror + "/" + archiveName) == archiveBytes) << "mirror copy differs";
    EXPECT_TRUE(readFile(ftpFolder + "/" + archiveName) == archiveBytes) << "uploaded copy differs";

    // The archive: the backup and the partial run log, both AES-encrypted; the backup restores with its rows.
    std::string zipLog;
    const std::vector<ArchiveEntry> entries = listArchive(archive, ZipPassword, zipLog);
    ASSERT_EQ(entries.size(), 2u) << zipLog;
    Names entryNames;
    for (const ArchiveEntry& entry : entries) {
        entryNames.push_back(entry.path);
        EXPECT_TRUE(entry.encrypted) << entry.path;
        EXPECT_EQ(entry.method.rfind("AES-256", 0), 0u) << entry.path << ": " << entry.method;
    }
    std::sort(entryNames.begin(), entryNames.end());
    EXPECT_EQ(entryNames, (Names{"sales.log", "sales_7.001"}));
    // A wrong password must make extraction fail, which shows the entries really depend on the
    // password.
    EXPECT_FALSE(extractArchive(archive, "wrong password", dir.file("wrong"), zipLog)) << zipLog;
    const std::string extracted = dir.file("extracted");
    ASSERT_TRUE(extractArchive(archive, ZipPassword, extracted, zipLog)) << zipLog;
    // The extracted backup must restore to a database with the same Rows rows as the original.
    const Status restored = firebird::restoreBackup(extracted + "/sales_7.001", dir.file("restored.fdb"));
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), Rows);

    // The run log: GBAK's lines (zipped before the summary was added), then the summary block.
    const std::string log = readFile(runLog);
    // The log was zipped before the summary was appended, so the zipped copy has gbak's lines but
    // no summary and is a prefix of the final log.
    const std::string partialLog = readFile(extracted + "/sales.log");
    EXPECT_NE(partialLog.find("gbak:"), std::string::npos) << partialLog;
    EXPECT_EQ(partialLog.find("BACKUP SUMMARY"), std::string::npos);
    EXPECT_EQ(log.rfind(partialLog, 0), 0u) << "the zipped run log is the start of the final one";
    const std::vector<std::string> summary = summaryLines(log);
    // Seven lines: heading, blank line, start time, database, target, mirror and end time.
    ASSERT_EQ(summary.size(), 7u) << log;
    EXPECT_EQ(summary[0], "BACKUP SUMMARY (TASK #7)");
    EXPECT_EQ(summary[1], "");
    EXPECT_EQ(summary[2].rfind("Started at ", 0), 0u) << summary[2];
    EXPECT_EQ(summary[3], "Database " + database);
    EXPECT_EQ(summary[4], "Target file " + archive);
    EXPECT_EQ(summary[5], "Mirror file " + mirror + "/" + archiveName);
    EXPECT_EQ(summary[6].rfind("Ended at ", 0), 0u) << summary[6];
    EXPECT_EQ(log.substr(log.size() - 1), "\n");

    // Two messages over STARTTLS with AUTH LOGIN: the run log, then the error log, each as a zipped attachment.
    const std::vector<ReceivedMail> mails = smtp->messages();
    ASSERT_EQ(mails.size(), 2u);
    // Each mail logged in with LOGIN over TLS and succeeded.
    EXPECT_EQ(smtp->authAttempts(), (Names{"LOGIN mailer tls=1 ok=1", "LOGIN mailer tls=1 ok=1"}));
    struct Expected {
        std::string subject, attachment, entry, content;
    };
    // The run log mail is sent before the error log mail, matching the order in the trace.
    const Expected expected[] = {
        {"Quorvel Backup Log - TASK #7", "sales.log.zip", "sales.log", log},
        {"Quorvel ERROR Backup Log - TASK #7", "Error_7.log.zip", "Error_7.log", errorLog},
    };
    for (size_t i = 0; i < mails.size(); ++i) {
        const ReceivedMail& mail = mails[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.subject);
        EXPECT_EQ(mail.header("Subject"), want.subject);
        EXPECT_EQ(mail.mailFrom, "admin@example.com");
        EXPECT_EQ(mail.recipients, (Names{"admin@example.com", "ops@example.com"}));
        const std::string from = mail.header("From");
        // The display name is accepted with or without quotes.
        EXPECT_TRUE(from == "Quorvel <admin@example.com>" || from == "\"Quorvel\" <admin@example.com>") << from;
        EXPECT_TRUE(mail.tls);
        EXPECT_EQ(mail.authUser, MailUser);
        EXPECT_EQ(mail.headerCount("Date"), 1);
        EXPECT_EQ(mail.headerCount("Message-ID"), 1);
        EXPECT_EQ(mail.header("Content-Type").rfind("multipart/mixed", 0), 0u) << mail.header("Content-Type");
        ASSERT_EQ(mail.parts.size(), 2u) << mail.raw;
        EXPECT_EQ(mail.parts[0].contentType, "text/html; charset=\"utf-8\"");
        EXPECT_EQ(mail.parts[0].encoding, "quoted-printable");
        // The HTML body part is empty; the log travels only as the attachment.
        EXPECT_EQ(mail.parts[0].payload, "");
        EXPECT_EQ(mail.parts[1].fileName, want.attachment);

        const std::string received = dir.file("received-" + std::to_string(i));
        std::filesystem::create_directory(received);
        ASSERT_TRUE(writeFile(received + "/" + want.attachment, mail.parts[1].payload));
        std::string attachmentLog;
        // These attachments are zips without encryption, so the password passed here does not
        // matter, and the entry is checked to be unencrypted.
        const std::vector<ArchiveEntry> logEntries =
            listArchive(received + "/" + want.attachment, "unused", attachmentLog);
        ASSERT_EQ(logEntries.size(), 1u) << attachmentLog;
        EXPECT_EQ(logEntries[0].path, want.entry);
        EXPECT_FALSE(logEntries[0].encrypted);
        ASSERT_TRUE(extractArchive(received + "/" + want.attachment, "unused", received, attachmentLog))
            << attachmentLog;
        // For the run log this is the final log, summary included, since it is mailed after the
        // summary is written.
        EXPECT_EQ(readFile(received + "/" + want.entry), want.content);
    }

    // The trace: every step in order, each e-mail closed by "Task completed.", nothing failed but the
    // AfterExecute start, GBAK's line masked, and no secret in clear.
    const std::vector<std::string> messages = traceMessages();
    // A failed comparison stops the test here, before messages[3] is read, which would otherwise
    // be out of range.
    ASSERT_NO_FATAL_FAILURE(expectTrace(messages, expectedSteps(MissingProgram)));
    // The gbak command line appears with both credentials masked; only its start is compared,
    // because the temporary file name follows it.
    const std::string gbak = "Trying to execute GBAK.EXE (/usr/bin/gbak -b -v -y " + runLog +
                             "  -user ****** -pas ****** " + database + " " + backups + "/";
    EXPECT_EQ(messages[3].rfind(gbak, 0), 0u) << messages[3];
    const std::string trace = readFile(dir.file("Trace.log"));
    for (const std::string& secret : {firebird::Password, ZipPassword, FtpPassword, MailPassword})
        EXPECT_EQ(trace.find(secret), std::string::npos) << "secret in the trace: " << secret;
}

// Two runs into the same single slot without errors: the second archive replaces the first in the backup
// folder, the mirror folder and on the FTP server, its entries replace the first run's, and only the run log
// is mailed (no error log, no error e-mail).
TEST_F(EndToEndFixture, SecondRunReplacesTheSlotEverywhereAndMailsOnlyTheRunLog) {
    // Preserved is 1, so both runs write slot 001; AfterExecute succeeds, so the runs record no
    // error; mode 1 attaches the log without zipping it.
    TGBAKTask task = deliveringTask();
    task.Preserved = 1;
    task.AfterExecute = "/bin/true";
    task.EmailSubject = "Nightly";
    SchedulerOptions options;
    options.GBAKFldr = "/usr/bin";
    options.Trace = true;
    options.EmailMode = 1; // attached log
    ASSERT_NO_FATAL_FAILURE(writeConfiguration(task, options));

    const std::string archiveName = "sales_7.001.zip";
    const std::string archive = backups + "/" + archiveName;
    ASSERT_EQ(runCommand(TaskNumber), 0) << commandOutput;
    const std::string firstArchive = readFile(archive);
    ASSERT_FALSE(firstArchive.empty());
    ASSERT_EQ(runCommand(TaskNumber), 0) << commandOutput;

    const std::string secondArchive = readFile(archive);
    // A byte comparison shows that the second run rewrote the archive rather than leaving the
    // first one in place.
    EXPECT_TRUE(secondArchive != firstArchive) << "the second run wrote no new archive";
    EXPECT_EQ(filesIn(backups), Names{archiveName});
    EXPECT_EQ(filesIn(mirror), Names{archiveName});
    EXPECT_EQ(filesIn(ftpFolder), Names{archiveName});
    EXPECT_TRUE(readFile(mirror + "/" + archiveName) == secondArchive) << "mirror copy not replaced";
    EXPECT_TRUE(readFile(ftpFolder + "/" + archiveName) == secondArchive) << "uploaded copy not replaced";
    EXPECT_FALSE(fileExists(dir.file("Error_7.log")));

    std::string zipLog;
    const std::vector<ArchiveEntry> entries = listArchive(archive, ZipPassword, zipLog);
    ASSERT_EQ(entries.size(), 2u) << zipLog;
    const std::string extracted = dir.file("extracted");
    ASSERT_TRUE(extractArchive(archive, ZipPassword, extracted, zipLog)) << zipLog;
    const Status restored = firebird::restoreBackup(extracted + "/sales_7.001", dir.file("restored.fdb"));
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(firebird::countRows(dir.file("restored.fdb")), Rows);
    const std::string log = readFile(runLog);
    EXPECT_EQ(log.rfind(readFile(extracted + "/sales.log"), 0), 0u) << "the archive holds this run's log";
    // Counts every "BACKUP SUMMARY" heading; a count of 1 after two runs means each run starts the
    // log anew instead of appending to it.
    size_t blocks = 0;
    for (size_t at = log.find("BACKUP SUMMARY"); at != std::string::npos; at = log.find("BACKUP SUMMARY", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1u) << "the run log is started anew by each run";

    const std::vector<ReceivedMail> mails = smtp->messages();
    // Two mails in total, one run log mail from each run; the second one's attachment must equal
    // the log as it is now.
    ASSERT_EQ(mails.size(), 2u);
    for (const ReceivedMail& mail : mails) {
        EXPECT_EQ(mail.header("Subject"), "Nightly");
        ASSERT_EQ(mail.parts.size(), 2u) << mail.raw;
        EXPECT_EQ(mail.parts[1].fileName, "sales.log");
    }
    EXPECT_EQ(mails[1].parts[1].payload, log);

    const std::vector<std::string> messages = traceMessages();
    // One "Task completed." and one successful AfterExecute per run, no error log steps, and no
    // message that starts with "Can't".
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Task completed."), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "AfterExecute program ended."), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Trying to write errors log."), 0);
    for (const std::string& message : messages)
        EXPECT_NE(message.rfind("Can't", 0), 0u) << message;
}
