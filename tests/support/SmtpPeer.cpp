/*
 * Runs a Python SMTP server as a child process and reads back the mails it stored. start turns
 * PeerOptions into command-line flags, adding the test certificates when TLS is on, and polls
 * peer.out for the port line. messages then reads each folder msg-1, msg-2, ... in turn. In each
 * folder, raw.eml holds the mail as received, and summary.txt holds one tab-separated record per
 * line, which readMessage maps onto the ReceivedMail fields.
 */
#include "SmtpPeer.h"

#include "TempDir.h"
#include "TestCerts.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace {

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(field);
    return fields;
}

ReceivedMail readMessage(const std::string& folder) {
    ReceivedMail mail;
    mail.raw = readFile(folder + "/raw.eml");
    std::istringstream summary(readFile(folder + "/summary.txt"));
    for (std::string line; std::getline(summary, line);) {
        const std::vector<std::string> f = split(line, '\t');
        // A line of fewer than two fields carries no value and is skipped.
        if (f.size() < 2)
            continue;
        if (f[0] == "mail_from")
            mail.mailFrom = f[1];
        else if (f[0] == "rcpt")
            mail.recipients.push_back(f[1]);
        else if (f[0] == "tls")
            mail.tls = f[1] == "1";
        else if (f[0] == "auth")
            mail.authUser = f[1];
        else if (f[0] == "header" && f.size() >= 3)
            mail.headers.emplace_back(f[1], f[2]);
        else if (f[0] == "decoded" && f.size() >= 3)
            mail.decodedHeaders.emplace_back(f[1], f[2]);
        else if (f[0] == "part" && f.size() >= 6)
            mail.parts.push_back({f[2], f[3] == "-" ? "" : f[3], f[4], readFile(folder + "/" + f[5]), ""});
        else if (f[0] == "text" && f.size() >= 3 && !mail.parts.empty())
            mail.parts.back().text = readFile(folder + "/" + f[2]);
    }
    return mail;
}

std::string firstOf(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

} // namespace

std::string ReceivedMail::header(const std::string& name) const {
    return firstOf(headers, name);
}

std::string ReceivedMail::decodedHeader(const std::string& name) const {
    return firstOf(decodedHeaders, name);
}

int ReceivedMail::headerCount(const std::string& name) const {
    int count = 0;
    for (const auto& header : headers)
        count += strcasecmp(header.first.c_str(), name.c_str()) == 0 ? 1 : 0;
    return count;
}

SmtpPeer::SmtpPeer(std::string folder) : m_folder(std::move(folder)) {}

SmtpPeer::~SmtpPeer() {
    stop();
}

Status SmtpPeer::start(const PeerOptions& o) {
    std::vector<std::string> args{"/usr/bin/python3", QUORVEL_SMTP_PEER, m_folder, "--tls", o.tls};
    if (o.tls != "none") {
        const TestCerts& certs = testCerts();
        // wrongNameCert swaps certificate and key together, so the two always stay a matching
        // pair.
        args.insert(args.end(), {"--cert", o.wrongNameCert ? certs.wrongNameCert : certs.serverCert, "--key",
                                 o.wrongNameCert ? certs.wrongNameKey : certs.serverKey});
    }
    if (!o.user.empty())
        args.insert(args.end(), {"--user", o.user, "--password", o.password});
    for (const std::string& mechanism : o.excludeMechanisms)
        args.insert(args.end(), {"--exclude-mech", mechanism});
    if (o.noAuth)
        args.push_back("--no-auth");
    if (o.requireAuth)
        args.push_back("--require-auth");
    if (o.greetingDelay > 0)
        args.insert(args.end(), {"--greeting-delay", std::to_string(o.greetingDelay)});

    try {
        m_program = std::make_unique<ChildProgram>(args, std::nullopt, m_folder + "/peer.out");
    } catch (const std::exception& e) {
        return Status::failure(std::string("cannot start the SMTP peer: ") + e.what());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = output();
        const auto at = text.find("PORT ");
        // Parsed only once the line is complete; stoi stops at the newline.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            m_port = std::stoi(text.substr(at + 5));
            return Status::success();
        }
        // The exited peer is reported at once; its ChildProgram stays until stop or the
        // destructor, which finds it no longer running.
        if (m_program->waitExit(std::chrono::milliseconds(0))) {
            return Status::failure("SMTP peer ended before listening:\n" + output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // stop leaves peer.out in place, so output can still be read for the message.
    stop();
    return Status::failure("SMTP peer did not listen within 15 s:\n" + output());
}

void SmtpPeer::stop() {
    if (m_program)
        m_program->stop(std::chrono::seconds(3));
    m_program.reset();
}

std::string SmtpPeer::output() const {
    return readFile(m_folder + "/peer.out");
}

std::vector<ReceivedMail> SmtpPeer::messages() const {
    std::vector<ReceivedMail> result;
    // Stops at the first missing msg folder, so a gap ends the list.
    for (int n = 1; fileExists(m_folder + "/msg-" + std::to_string(n)); ++n)
        result.push_back(readMessage(m_folder + "/msg-" + std::to_string(n)));
    return result;
}

std::vector<std::string> SmtpPeer::authAttempts() const {
    // Each line of auth.log counts as one attempt.
    return split(readFile(m_folder + "/auth.log"), '\n');
}
