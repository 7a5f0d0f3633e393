/*
 * Checks the SMTP security settings of the mail step against the local peer: STARTTLS, implicit
 * TLS, the choice of LOGIN and what happens when TLS or login is missing or fails.
 * MailSecurityTest gives the task the user bob and a password. account() builds peer options with
 * that same account and a TLS mode, and an optional lambda adjusts the rest. Loop tests start a
 * fresh peer per case and stop it before the next. The peer's authAttempts records each login as
 * mechanism, user, TLS flag and result.
 */
#include "MailFixture.h"
#include "TestCerts.h"
#include "platform/UniqueFd.h"

#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class MailSecurityTest : public MailFixture {
protected:
    void SetUp() override {
        MailFixture::SetUp();
        task.SMTPuser = "bob";
        task.SMTPpass = "s3cret";
    }
    // A peer with the task's account, changed by edit.
    static PeerOptions account(
        const std::string& tls = "none", const std::function<void(PeerOptions&)>& edit = [](PeerOptions&) {}) {
        PeerOptions o;
        o.tls = tls;
        o.user = "bob";
        o.password = "s3cret";
        edit(o);
        return o;
    }
};

// STARTTLS is offered and the test CA is trusted, so the login happens after the upgrade, as tls=1
// in the record shows.
TEST_F(MailSecurityTest, StartTlsIsUsedWhenOfferedAndLoginGoesOverIt) {
    startPeer(account("starttls"));
    task.MailSecurity = 2;
    options.MailCAFile = testCerts().caFile;
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_TRUE(m.tls);
    EXPECT_EQ(m.authUser, "bob");
    EXPECT_EQ(peer->authAttempts(), std::vector<std::string>{"LOGIN bob tls=1 ok=1"});
}

// With MailSecurity 2 and no STARTTLS, the step still sends but skips the login, so the password
// never crosses a plain connection. An authUser of - means no login took place.
TEST_F(MailSecurityTest, WithoutStartTlsTheMessageGoesPlainAndTheCredentialsStayHome) {
    startPeer(account());
    task.MailSecurity = 2;
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_FALSE(m.tls);
    EXPECT_EQ(m.authUser, "-");
    EXPECT_TRUE(peer->authAttempts().empty());
    EXPECT_TRUE(traced("SMTP server did not start TLS (STARTTLS not offered or refused): sending without TLS and "
                       "without authentication."));
}

TEST_F(MailSecurityTest, ImplicitTlsWithLogin) {
    startPeer(account("implicit"));
    // By name: the host name is checked against the certificate's DNS name.
    task.SMTP = "localhost";
    task.MailSecurity = 1;
    options.MailCAFile = testCerts().caFile;
    EXPECT_TRUE(mail().empty());
    const ReceivedMail m = onlyMessage();
    EXPECT_TRUE(m.tls);
    EXPECT_EQ(m.authUser, "bob");
    EXPECT_EQ(peer->authAttempts(), std::vector<std::string>{"LOGIN bob tls=1 ok=1"});
}

// Without TLS the peer offers both PLAIN and LOGIN, and the step picks LOGIN.
TEST_F(MailSecurityTest, LoginIsChosenOverPlainWithoutTls) {
    startPeer(account());
    EXPECT_TRUE(mail().empty());
    EXPECT_EQ(onlyMessage().authUser, "bob");
    EXPECT_EQ(peer->authAttempts(), std::vector<std::string>{"LOGIN bob tls=0 ok=1"});
}

// When the peer offers only PLAIN or no AUTH at all, and does not require a login, the step sends
// without logging in instead of failing.
TEST_F(MailSecurityTest, WithoutLoginMechanismTheMessageGoesUnauthenticated) {
    struct Case {
        std::string name;
        PeerOptions peer;
    };
    for (const Case& c : {Case{"PLAIN only", account("none", [](PeerOptions& o) { o.excludeMechanisms = {"LOGIN"}; })},
                          Case{"no AUTH", account("none", [](PeerOptions& o) { o.noAuth = true; })}}) {
        SCOPED_TRACE(c.name);
        startPeer(c.peer);
        const auto errors = mail();
        EXPECT_TRUE(errors.empty()) << errors.at(0) << "\n" << peer->output();
        EXPECT_EQ(onlyMessage().authUser, "-");
        EXPECT_TRUE(peer->authAttempts().empty());
        stopPeer();
    }
}

// Each case must yield exactly one SMTP error containing detail, no message and no login attempt.
// The cases are: no CA given, another CA given, and a certificate whose name does not match
// 127.0.0.1.
TEST_F(MailSecurityTest, UntrustedCertificatesAreRefusedAndRecorded) {
    struct Case {
        std::string name;
        PeerOptions peer;
        int security;
        std::string caFile;
        std::string detail;
    };
    const TestCerts& certs = testCerts();
    const std::vector<Case> cases{
        {"implicit TLS, test CA not trusted", account("implicit"), 1, "", "certificate"},
        {"STARTTLS, another CA trusted", account("starttls"), 2, certs.otherCaFile, "certificate"},
        {"implicit TLS, certificate for another host",
         account("implicit", [](PeerOptions& o) { o.wrongNameCert = true; }), 1, certs.caFile, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPeer(c.peer);
        task.MailSecurity = c.security;
        options.MailCAFile = c.caFile;
        expectOneError(mail(), c.detail);
        EXPECT_TRUE(peer->messages().empty());
        // A failed TLS handshake is no reason to fall back to plain text.
        EXPECT_TRUE(peer->authAttempts().empty());
        stopPeer();
    }
}

// Binds a socket to port 0 on loopback so the system picks a free port, and reads it back with
// getsockname. listen is never called, so a connection to that port is refused.
int unusedPort() {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Each case yields one SMTP error holding detail; an empty detail matches any text. An empty
// password also clears the user, so the task has no login for the peer that demands one, and that
// peer answers 530.
TEST_F(MailSecurityTest, FailuresAreTracedAndRecorded) {
    struct Case {
        std::string name;
        PeerOptions peer;
        int security;
        std::string password; // empty: no user either
        std::string caFile;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"wrong password", account(), 0, "wrong", "", "Login denied"},
        {"implicit TLS against a plain server", account(), 1, "s3cret", "", ""},
        {"CA file missing", account("implicit"), 1, "s3cret", "/nonexistent/ca.pem",
         "Can't read the CA file /nonexistent/ca.pem"},
        {"server demands a login the task lacks", account("none", [](PeerOptions& o) { o.requireAuth = true; }), 0, "",
         "", "530"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPeer(c.peer);
        task.MailSecurity = c.security;
        task.SMTPpass = c.password;
        options.MailCAFile = c.caFile;
        if (c.password.empty())
            task.SMTPuser.clear();
        const auto errors = mail();
        expectOneError(errors, c.detail);
        EXPECT_TRUE(peer->messages().empty());
        // The text after SmtpError in the recorded error must appear unchanged in the trace line
        // for the failed send.
        EXPECT_TRUE(traced("Error sending message body. ERROR: " +
                           errors.at(0).substr(errors[0].find(SmtpError) + SmtpError.size())));
        stopPeer();
    }
}

// Nothing listens on the port, so the connection is refused at once. The error must come within 5
// seconds, with no connected or disconnected trace.
TEST_F(MailSecurityTest, NothingListeningIsRecordedQuickly) {
    task.SMTPport = unusedPort();
    const auto started = std::chrono::steady_clock::now();
    expectOneError(mail(),
                   "Failed to connect to 127.0.0.1 port " + std::to_string(task.SMTPport) + ": Connection refused");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    const auto lines = traces();
    EXPECT_FALSE(traced("SMTP server connected."));
    EXPECT_FALSE(traced("SMTP server disconnected."));
    EXPECT_EQ(lines.back(), "Task completed.");
}

TEST_F(MailSecurityTest, ASlowGreetingIsWaitedFor) {
    // The one-second limit is for the TCP connection; the server's greeting may take longer.
    PeerOptions slow;
    // 1.5 seconds is longer than the one-second connect limit, so a limit that also covered the
    // greeting would fail this test.
    slow.greetingDelay = 1.5;
    startPeer(slow);
    // This peer has no account, so clearing the task's user makes the step send without logging
    // in.
    task.SMTPuser.clear();
    EXPECT_TRUE(mail().empty());
    EXPECT_EQ(peer->messages().size(), 1u);
}

} // namespace
