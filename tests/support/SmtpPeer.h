#pragma once

#include "ChildProgram.h"
#include "platform/Status.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct PeerOptions {
    std::string tls = "none"; // "none", "starttls", "implicit"
    bool wrongNameCert = false;
    std::string user, password; // the one account that may log in
    std::vector<std::string> excludeMechanisms;
    bool noAuth = false; // offers no AUTH (plain connections only)
    bool requireAuth = false;
    double greetingDelay = 0;
};

// One message as the peer received and parsed it (Python's email module).
struct ReceivedMail {
    struct Part {
        std::string contentType, fileName, encoding, payload;
        std::string text; // a text part read in its declared character set, as UTF-8
    };
    std::string mailFrom;
    std::vector<std::string> recipients;
    bool tls = false;
    std::string authUser; // "-" when not authenticated
    std::vector<std::pair<std::string, std::string>> headers;
    // The headers as a mail reader shows them: encoded words decoded, folded lines joined.
    std::vector<std::pair<std::string, std::string>> decodedHeaders;
    std::vector<Part> parts;
    std::string raw;

    // Value of the first header of that name (case-insensitive); empty when missing.
    std::string header(const std::string& name) const;
    std::string decodedHeader(const std::string& name) const;
    int headerCount(const std::string& name) const;
};

// The SMTP server of tests/peers/smtp_server.py on 127.0.0.1, a child of the test, stopped with the object.
class SmtpPeer {
public:
    // folder receives the messages and the peer's output.
    explicit SmtpPeer(std::string folder);
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    // Starts the server and waits (bounded) until it listens.
    Status start(const PeerOptions& options);
    void stop();
    int port() const { return m_port; }
    // What the peer printed so far.
    std::string output() const;
    // Received messages in the order they came.
    std::vector<ReceivedMail> messages() const;
    // Lines "<mechanism> <login> tls=<0|1> ok=<0|1>", one per authentication attempt.
    std::vector<std::string> authAttempts() const;

private:
    std::string m_folder;
    std::unique_ptr<ChildProgram> m_program;
    int m_port = 0;
};
