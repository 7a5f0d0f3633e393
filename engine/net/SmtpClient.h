#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class SmtpSecurity {
    None,        // plain SMTP
    ImplicitTls, // TLS from the first byte (smtps)
    StartTls     // STARTTLS required: a server that does not offer it or refuses it fails the send
};

// Everything one SMTP send needs: the connection, the envelope and the message.
struct SmtpRequest {
    std::string host;
    int port = 25;
    SmtpSecurity security = SmtpSecurity::None;
    std::string user; // empty: no authentication
    std::string password;
    std::string extraCaFile; // CA bundle trusted besides the system store; empty for none
    std::string envelopeFrom;
    std::vector<std::string> recipients;
    std::vector<std::string> headers; // complete header lines without line end
    std::string htmlBody;             // the text part (CRLF line ends)
    std::string attachmentPath;       // empty: no attachment
};

struct SmtpResult {
    bool ok = false;
    std::string error;
    // StartTls was asked for and the server did not offer STARTTLS or refused it; nothing was sent.
    bool startTlsUnavailable = false;
    // Credentials were given and the server lists authentication mechanisms, LOGIN not among them.
    bool loginUnavailable = false;
};

// One SMTP client (libcurl) that sends one message over its own connection. The TCP connection must be
// made within one second; certificates and host names are verified. Passwords are sent only with AUTH
// LOGIN and never before TLS is up when TLS was asked for.
class SmtpClient {
public:
    // onConnected runs once the session is set up (greeting, EHLO, TLS and login done), before the
    // message goes out.
    explicit SmtpClient(std::function<void()> onConnected);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    SmtpResult send(const SmtpRequest& request);
    // True while the connection of the last send is still open.
    bool connected() const;
    // Says goodbye (QUIT) and closes the connection.
    void disconnect();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
