#pragma once

#include "SmtpPeer.h"
#include "TempDir.h"
#include "TraceLog.h"

#include "core/ProgramFolder.h"
#include "engine/run/MailStep.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

// A task that mails the log db.log of a temporary folder (also the program folder, for Trace.log) to a
// real SMTP server on 127.0.0.1.
inline const std::string SmtpError = "E-mail log step: SMTP error sending log file. ERROR: ";
inline const std::string LogText = "gbak: writing data for table T1\n"
                                   "gbak: 3 records written & checked <ok>\n"
                                   "Target file /backups/db_7.DL5\n";

class MailFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setProgramFolder(dir.path());
        ASSERT_TRUE(writeFile(logPath, LogText));
        task.Address = "admin@example.com";
        task.SMTP = "127.0.0.1";
        options.Trace = true;
    }

    void TearDown() override {
        if (HasFailure() && peer)
            std::cout << "SMTP peer output:\n" << peer->output() << "\nTrace:\n" << readFile(dir.file("Trace.log"));
        peer.reset();
    }

    void startPeer(const PeerOptions& peerOptions = {}) {
        // Each peer has a folder of its own for its messages and output.
        const std::string folder = dir.file("peer-" + std::to_string(++m_peers));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        peer = std::make_unique<SmtpPeer>(folder);
        const Status started = peer->start(peerOptions);
        ASSERT_TRUE(started) << started.error();
        task.SMTPport = peer->port();
    }

    // Stops the peer, printing its output when the test has failed so far.
    void stopPeer() {
        if (HasFailure() && peer)
            std::cout << "SMTP peer output:\n" << peer->output() << "\n";
        peer.reset();
    }

    // Mails the log and returns the errors the run recorded.
    std::vector<std::string> mail(const std::string& tag = "", const std::string& path = "") {
        RunContext ctx(false, 7, task, options);
        MailLog(ctx, path.empty() ? logPath : path, tag);
        return ctx.RunErrors;
    }

    // Trace messages without their time stamps.
    std::vector<std::string> traces() const { return TraceMessages(dir.file("Trace.log")); }

    bool traced(const std::string& message) const {
        const auto lines = traces();
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }

    ReceivedMail onlyMessage() const {
        const auto messages = peer->messages();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? ReceivedMail{} : messages.front();
    }

    TempDir dir;
    const std::string logPath = dir.file("db.log");
    TGBAKTask task;
    SchedulerOptions options;
    std::unique_ptr<SmtpPeer> peer;

private:
    int m_peers = 0;
};

inline void expectOneError(const std::vector<std::string>& errors, const std::string& detail) {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(" -> " + SmtpError), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(detail), std::string::npos) << errors[0];
}
