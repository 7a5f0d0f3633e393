/*
 * Runs the mail step end to end against a local SMTP peer through MailFixture, then checks what
 * the peer received and what the run traced. Each test first starts the peer with startPeer, which
 * points task.SMTPport at it. It then calls mail(), whose returned RunErrors must be empty on
 * success, and reads the parsed messages in arrival order from peer->messages(). SetUp has already
 * written LogText to db.log and set the address and trace option, so a test that changes the log,
 * subject, sender or EmailMode does so before calling mail().
 */
#include "MailFixture.h"

#include "Firebird.h"
#include "engine/net/MailMessage.h"

#include <regex>

namespace {

using MailLogTest = MailFixture;

TEST_F(MailLogTest, HtmlRunLogIsSentWithEveryFieldAndTrace) {
    startPeer();
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_EQ(m.mailFrom, "admin@example.com");
    EXPECT_EQ(m.recipients, std::vector<std::string>{"admin@example.com"});
    EXPECT_FALSE(m.tls);
    EXPECT_EQ(m.header("Subject"), "Quorvel Backup Log - TASK #7");
    EXPECT_EQ(m.header("From"), "\"Quorvel\" <admin@example.com>");
    EXPECT_EQ(m.header("To"), "admin@example.com");
    // Only the RFC 5322 shape of Date is checked, for example Sun, 13 Dec 2026 01:10:05 +0000,
    // because it holds the current time.
    EXPECT_TRUE(std::regex_match(m.header("Date"), std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                                              "\\d{2}:\\d{2}:\\d{2} [+-]\\d{4}")))
        << m.header("Date");
    // The Message-ID is 32 hex digits followed by the domain of the sender address, here
    // example.com.
    EXPECT_TRUE(std::regex_match(m.header("Message-ID"), std::regex("<[0-9a-f]{32}@example\\.com>")));
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].contentType, "text/html; charset=\"utf-8\"");
    EXPECT_EQ(m.parts[0].fileName, "");
    // Each log line is HTML-escaped and ends in <br>. Lines are joined by CRLF, and the last
    // line's newline adds no trailing CRLF.
    EXPECT_EQ(m.parts[0].payload, "gbak: writing data for table T1<br>\r\n"
                                  "gbak: 3 records written &amp; checked &lt;ok&gt;<br>\r\n"
                                  "Target file /backups/db_7.DL5<br>");
    // The list is compared whole, so any added, dropped or reordered trace message in the step
    // fails this test.
    const std::vector<std::string> expected{"Trying to read log file for sending.",
                                            "Log file read for sending.",
                                            "Trying to connect to SMTP server.",
                                            "SMTP server connected.",
                                            "Trying to send MAIL message.",
                                            "MAIL message sent.",
                                            "Trying to disconnect from SMTP server.",
                                            "SMTP server disconnected.",
                                            "Task completed."};
    EXPECT_EQ(traces(), expected);
}

// A mail reader shows the subject, the sender's name and the log text as they were written.
TEST_F(MailLogTest, TextThatIsNotAsciiArrivesIntact) {
    // The text mixes 2-, 3- and 4-byte UTF-8 characters, so header encoding must never split one.
    const std::string log = "Záloha databáze účetnictví dokončena ✓\nCíl: /zálohy/účty_7.001 — 5 € 😀\n";
    ASSERT_TRUE(writeFile(logPath, log));
    options.SenderName = "Zálohování, \"noční\" ✓";
    task.EmailSubject = "Noční záloha účetnictví – úterý ✓ 😀 Příliš žluťoučký kůň úpěl ďábelské ódy";
    startPeer();
    EXPECT_TRUE(mail(" ERROR").empty());
    const ReceivedMail m = onlyMessage();
    // The tag passed to mail() is appended to a custom subject; decodedHeader undoes the encoded
    // words.
    EXPECT_EQ(m.decodedHeader("Subject"), task.EmailSubject + " ERROR");
    // Quotes inside the name are escaped with a backslash within the quoted string, and the result
    // is then encoded.
    EXPECT_EQ(m.decodedHeader("From"), "\"Zálohování, \\\"noční\\\" ✓\" <admin@example.com>");
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].contentType, "text/html; charset=\"utf-8\"");
    EXPECT_EQ(m.parts[0].text, HtmlBody(log));
    // The header section is 7-bit; lines holding encoded words have at most 76 characters (RFC 2047).
    const std::string head = m.raw.substr(0, m.raw.find("\r\n\r\n") + 2);
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << head;
    int encodedLines = 0;
    // Walks the header section one CRLF-ended line at a time; a folded continuation line counts as
    // a line of its own.
    for (size_t at = 0, crlf; (crlf = head.find("\r\n", at)) != std::string::npos; at = crlf + 2) {
        const std::string line = head.substr(at, crlf - at);
        if (line.find("=?UTF-8?B?") != std::string::npos) {
            ++encodedLines;
            EXPECT_LE(line.size(), 76u) << line;
        }
    }
    EXPECT_GE(encodedLines, 4) << head; // the subject folded, and the sender's name
}

// Without a subject the tag goes after the program name; with one the tag is appended to it.
TEST_F(MailLogTest, SubjectFormsForRunLogAndErrorLog) {
    startPeer();
    EXPECT_TRUE(mail("").empty());
    EXPECT_TRUE(mail(" ERROR").empty());
    task.EmailSubject = "Nightly";
    EXPECT_TRUE(mail("").empty());
    EXPECT_TRUE(mail(" ERROR").empty());
    const auto messages = peer->messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].header("Subject"), "Quorvel Backup Log - TASK #7");
    EXPECT_EQ(messages[1].header("Subject"), "Quorvel ERROR Backup Log - TASK #7");
    EXPECT_EQ(messages[2].header("Subject"), "Nightly");
    EXPECT_EQ(messages[3].header("Subject"), "Nightly ERROR");
    // With the ERROR tag, the read trace names the ERROR log.
    EXPECT_TRUE(traced("Trying to read ERROR log file for sending."));
}

// Without SenderEmail, the first parsed address becomes both envelope sender and From. The To
// header is rebuilt from the parsed list with commas, re-quoting the name that holds a comma.
TEST_F(MailLogTest, EveryRecipientReceivesAndTheFirstIsTheSenderWithoutSenderEmail) {
    startPeer();
    task.Address = "\"Doe, John\" <john@example.com>; jane@example.org";
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"john@example.com", "jane@example.org"}));
    EXPECT_EQ(m.header("To"), "\"Doe, John\" <john@example.com>, jane@example.org");
    EXPECT_EQ(m.mailFrom, "john@example.com");
    EXPECT_EQ(m.header("From"), "\"Quorvel\" <john@example.com>");
}

// SenderEmail and SenderName replace only the sender; the recipients still come from task.Address.
TEST_F(MailLogTest, SenderOptionsNameTheSender) {
    startPeer();
    options.SenderEmail = "backup@db.example.net";
    options.SenderName = "DB Backup";
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_EQ(m.mailFrom, "backup@db.example.net");
    EXPECT_EQ(m.header("From"), "\"DB Backup\" <backup@db.example.net>");
    EXPECT_EQ(m.recipients, std::vector<std::string>{"admin@example.com"});
}

// CR and LF are removed from subject and sender name rather than rejected. The injected text
// therefore stays inside its own header, and no Bcc or X-Injected header or extra recipient
// appears.
TEST_F(MailLogTest, HeaderInjectionIsStripped) {
    startPeer();
    task.EmailSubject = "Nightly\r\nBcc: evil@example.com";
    options.SenderName = "Backup\r\nX-Injected: yes";
    EXPECT_TRUE(mail(" ERROR").empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_EQ(m.header("Subject"), "NightlyBcc: evil@example.com ERROR");
    EXPECT_EQ(m.header("From"), "\"BackupX-Injected: yes\" <admin@example.com>");
    EXPECT_EQ(m.headerCount("Bcc"), 0);
    EXPECT_EQ(m.headerCount("X-Injected"), 0);
    EXPECT_EQ(m.recipients, std::vector<std::string>{"admin@example.com"});
}

// One EmailMode case: whether the log file exists, and the attachment name expected, if any.
struct FormCase {
    int mode;
    bool logExists;
    std::string attachmentName; // empty: no attachment
};

// Mode 1 attaches the log unchanged, mode 2 a zip named after the log plus .zip, and mode 3
// neither. In each case here the HTML body is empty. A missing log in modes 1 and 2 still sends a
// message, without attachment and without an error.
TEST_F(MailLogTest, EachEmailModeSendsItsForm) {
    startPeer();
    const std::vector<FormCase> cases{
        {1, true, "db.log"}, {2, true, "db.log.zip"}, {3, true, ""}, {1, false, ""}, {2, false, ""}};
    for (const FormCase& c : cases) {
        SCOPED_TRACE("EmailMode " + std::to_string(c.mode) + (c.logExists ? "" : ", no log"));
        options.EmailMode = c.mode;
        const std::string path = c.logExists ? logPath : dir.file("missing.log");
        // The peer keeps every message of the test, so each case checks only the one message its
        // own run added.
        const size_t before = peer->messages().size();
        EXPECT_TRUE(mail("", path).empty());
        const auto messages = peer->messages();
        ASSERT_EQ(messages.size(), before + 1);
        const ReceivedMail& m = messages.back();
        ASSERT_FALSE(m.parts.empty());
        EXPECT_EQ(m.parts[0].contentType, "text/html; charset=\"utf-8\"");
        EXPECT_EQ(m.parts[0].payload, "");
        if (c.attachmentName.empty()) {
            EXPECT_EQ(m.parts.size(), 1u);
            continue;
        }
        ASSERT_EQ(m.parts.size(), 2u);
        EXPECT_EQ(m.parts[1].fileName, c.attachmentName);
        EXPECT_EQ(m.parts[1].encoding, "base64");
        // Only mode 1's attachment is compared with the log text, since mode 2's is zip data.
        if (c.mode == 1) {
            EXPECT_EQ(m.parts[1].payload, LogText);
        }
    }
    // No mode here puts the log into the body, so the read trace never appears.
    EXPECT_FALSE(traced("Trying to read log file for sending."));
}

// A 3000-character line must come through unchanged in the decoded body while no raw line passes
// 998 characters, so the transfer encoding has to wrap it. Lines that are or start with a dot, or
// start with From, must also arrive unaltered.
TEST_F(MailLogTest, LongLinesDotsAndNonAsciiTextArriveUnchanged) {
    startPeer();
    const std::string longLine(3000, 'x');
    ASSERT_TRUE(writeFile(logPath, longLine + "\n.\n.leading dot\nFrom the start\nZálohování dokončeno ✓\n"));
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    ASSERT_EQ(m.parts.size(), 1u);
    EXPECT_EQ(m.parts[0].payload,
              longLine + "<br>\r\n.<br>\r\n.leading dot<br>\r\nFrom the start<br>\r\nZálohování dokončeno ✓<br>");
    // RFC 5322 limits a line to 998 characters.
    std::istringstream raw(m.raw);
    for (std::string line; std::getline(raw, line);)
        EXPECT_LE(line.size(), 998u);
}

// The stale db.log.zip holds non-zip text and must be overwritten, so the archive lists exactly
// one entry, db.log, equal to LogText. It is then deleted, and the last three traces record that.
TEST_F(MailLogTest, ZippedLogHoldsTheCurrentLogAndIsDeletedAfterwards) {
    startPeer();
    options.EmailMode = 2;
    // A stale archive from an earlier run is replaced, not added to.
    ASSERT_TRUE(writeFile(logPath + ".zip", "not a zip archive"));
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[1].fileName, "db.log.zip");
    const std::string received = dir.file("received.zip");
    ASSERT_TRUE(writeFile(received, m.parts[1].payload));
    std::string listing, content;
    // bsdtar reads zip archives; -tf lists the entries and -xOf writes one entry to standard
    // output.
    EXPECT_EQ(firebird::runProgram({"/usr/bin/bsdtar", "-tf", received}, {}, &listing), 0);
    EXPECT_EQ(listing, "db.log\n");
    EXPECT_EQ(firebird::runProgram({"/usr/bin/bsdtar", "-xOf", received, "db.log"}, {}, &content), 0);
    EXPECT_EQ(content, LogText);
    EXPECT_FALSE(fileExists(logPath + ".zip"));
    const auto lines = traces();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 3, lines.end()),
        (std::vector<std::string>{"Trying to delete zipped log file.", "Deleted zipped log file.", "Task completed."}));
}

// all_proxy points at a port where nothing listens, so a step that honoured it would fail to send.
// It is unset right after mail() so later tests do not inherit it.
TEST_F(MailLogTest, ProxyOfTheEnvironmentIsNotUsed) {
    startPeer();
    // Port 9 on loopback: nothing listens there.
    setenv("all_proxy", "http://127.0.0.1:9", 1);
    const auto errors = mail();
    unsetenv("all_proxy");
    EXPECT_TRUE(errors.empty()) << errors.at(0);
    EXPECT_EQ(peer->messages().size(), 1u);
}

// A missing log is recorded with the system's error text and the step stops before connecting. The
// peer gets nothing, yet the trace still ends with Task completed.
TEST_F(MailLogTest, UnreadableLogIsRecordedAndNothingIsSent) {
    startPeer();
    const std::vector<std::string> errors = mail("", dir.file("missing.log"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("E-mail log step: Error reading log file for sending. ERROR: No such file or directory"),
              std::string::npos)
        << errors[0];
    EXPECT_TRUE(peer->messages().empty());
    const auto lines = traces();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Task completed.");
    EXPECT_FALSE(traced("Trying to connect to SMTP server."));
}

} // namespace
