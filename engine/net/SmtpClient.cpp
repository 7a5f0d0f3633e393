/*
 * Sends one mail for each send call through libcurl's SMTP support, reached through the
 * CurlLibrary table of functions. send drops the previous handle with its lists and MIME tree and
 * makes a fresh easy handle. setUp then sets the URL, TLS, credentials, time limits and callbacks,
 * and buildMessage attaches the envelope, headers and MIME body. During easy_perform libcurl calls
 * back into Impl: openSocket makes the TCP connection under its own limit, sessionReady runs the
 * caller's onConnected, and watchReplies records which AUTH mechanisms the server lists. After a
 * failure send turns those notes and libcurl's code into the fields of SmtpResult.
 */
#include "SmtpClient.h"

#include "CurlLibrary.h"
#include "MailMessage.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <tuple>
#include <unistd.h>

namespace {

// Bounds the TCP connect alone, through finishConnect; the timeout text in openSocket spells out
// "1000 ms", so the two change together.
constexpr int TcpConnectTimeoutMs = 1000;
// Bounds of the SMTP dialogue once the TCP connection stands: greeting, EHLO, TLS and login together,
// each server reply, and a transfer that stops moving.
constexpr long HandshakeTimeoutMs = 60000;
constexpr long ResponseTimeoutSeconds = 60;
// With CURLOPT_LOW_SPEED_LIMIT at 1 byte per second, libcurl aborts a transfer that moves less
// than 60 bytes in 60 seconds.
constexpr long StalledSeconds = 60;

// Only what libcurl made is cleaned up, so libcurl is loaded by then.
struct MimeCleanup {
    void operator()(curl_mime* mime) const { CurlLibrary::loaded().mime_free(mime); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { CurlLibrary::loaded().url_cleanup(url); }
};

// Waits for a non-blocking connect; returns 0 or the error number.
int finishConnect(int fd) {
    // The deadline is fixed once, so retries after EINTR share the same 1000 ms and do not restart
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TcpConnectTimeoutMs);
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is clamped at 0, so a deadline already passed polls once without
        // blocking, and poll returning 0 ends the wait with ETIMEDOUT.
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
        if (n > 0)
            break;
        if (n == 0)
            return ETIMEDOUT;
        if (errno != EINTR)
            return errno;
    }
    // POLLOUT only says that the connect attempt is over; SO_ERROR tells whether it worked (0) or
    // how it failed, for example ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// "<address> port <port>" of a socket address.
std::string addressText(const curl_sockaddr& address) {
    // Starts as "?" so an address of another family prints "? port 0".
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address.addr);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    return std::string(text) + " port " + std::to_string(port);
}

// Name the client gives in EHLO: the host name when it is a plain domain name, else localhost.
std::string ehloName() {
    char name[256] = {};
    // One byte is kept back from gethostname so the name stays terminated even when it is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    // Any other character, an underscore for example, sends "localhost", because the name goes
    // into the URL path that libcurl uses for EHLO.
    for (const char* c = name; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '.' && *c != '-')
            return "localhost";
    return name;
}

} // namespace

// Holds the state of one send plus the callback: fields are reset by send before each transfer and
// filled by the callbacks during it.
struct SmtpClient::Impl {
    const CurlLibrary* api = nullptr;
    std::function<void()> onConnected;
    std::string connectError;
    // Set from the last EHLO reply by noteReply and read by send for loginUnavailable; a 220 line
    // clears both.
    bool authOffered = false;
    bool loginOffered = false;
    std::string caBundle;
    // libcurl writes its detailed error text here; a zero first byte means it wrote none, and send
    // then falls back to easy_strerror.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The handle refers to these until it is cleaned up, so they are declared before it.
    std::unique_ptr<CURLU, UrlCleanup> url;
    CurlList recipients;
    CurlList headers;
    std::unique_ptr<curl_mime, MimeCleanup> mime;
    // Declared last so it is destroyed first, before the URL, lists and MIME tree it points to.
    CurlHandle curl;

    // Makes the TCP connection itself, so that the one-second limit covers the connection alone and not
    // the SMTP dialogue after it.
    static curl_socket_t openSocket(void* self, curlsocktype, curl_sockaddr* address) {
        Impl& impl = *static_cast<Impl*>(self);
        // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking, so finishConnect can
        // impose the time limit; owned closes the socket on every failure path.
        UniqueFd owned(::socket(address->family, address->socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->protocol));
        const int fd = owned.get();
        if (fd < 0) {
            impl.connectError = "Can't create socket: " + SystemErrorText(errno);
            return CURL_SOCKET_BAD;
        }
        // An immediate success, as can happen on loopback, skips the wait.
        int error = ::connect(fd, &address->addr, address->addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS)
            error = finishConnect(fd);
        if (error == 0)
            return owned.release(); // libcurl closes it
        // libcurl reports only CURLE_COULDNT_CONNECT for a refused socket, so the precise reason
        // is kept here and send puts it in place of libcurl's text.
        impl.connectError = "Failed to connect to " + addressText(*address) + ": " +
                            (error == ETIMEDOUT ? "Connection timed out after 1000 ms" : SystemErrorText(error));
        return CURL_SOCKET_BAD;
    }

    // Tells libcurl that the socket from openSocket is already connected, so libcurl does not
    // connect it again.
    static int alreadyConnected(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }

    // Returns CURL_PREREQFUNC_OK whether or not a callback is set, so the transfer always goes on.
    static int sessionReady(void* self, char*, char*, int, int) {
        Impl& impl = *static_cast<Impl*>(self);
        if (impl.onConnected)
            impl.onConnected();
        return CURL_PREREQFUNC_OK;
    }

    // Watches the server's replies for the mechanisms of its last EHLO reply. Only incoming lines are
    // looked at: the outgoing ones carry the credentials.
    static int watchReplies(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        // Debug data only arrives because CURLOPT_VERBOSE is on; returning 0 is what libcurl
        // expects from this callback.
        if (type == CURLINFO_HEADER_IN)
            static_cast<Impl*>(self)->noteReply(std::string(data, size));
        return 0;
    }

    // Example: "250-auth plain login\r\n" loses its CR, becomes "250-AUTH PLAIN LOGIN", matches
    // "250" and "AUTH" followed by a space, and the words from index 9, PLAIN and LOGIN, set both
    // flags. "250-AUTH=LOGIN" matches the same way. Several AUTH lines accumulate, because
    // loginOffered is only ever ORed in.
    void noteReply(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            for (char& c : line)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (line.rfind("220", 0) == 0) // greeting, or ready for TLS: an EHLO reply follows
                authOffered = loginOffered = false;
            else if (line.size() > 8 && line.rfind("250", 0) == 0 && line.compare(4, 4, "AUTH") == 0 &&
                     (line[8] == ' ' || line[8] == '=')) {
                authOffered = true;
                std::istringstream words(line.substr(9));
                for (std::string word; words >> word;)
                    loginOffered = loginOffered || word == "LOGIN";
            }
        }
    }

    std::string setUp(const SmtpRequest& request);
    std::string buildMessage(const SmtpRequest& request);
};

// Returns an error text, empty when the handle is ready to send.
std::string SmtpClient::Impl::setUp(const SmtpRequest& request) {
    CURL* c = curl.get();
    url.reset(api->url());
    const bool implicitTls = request.security == SmtpSecurity::ImplicitTls;
    // An IPv6 literal such as "::1" becomes "[::1]" so that the URL host is valid; a host already
    // in brackets stays as given.
    const std::string host = request.host.find(':') != std::string::npos && request.host.front() != '['
                                 ? "[" + request.host + "]"
                                 : request.host;
    if (api->url_set(url.get(), CURLUPART_SCHEME, implicitTls ? "smtps" : "smtp", 0) != CURLUE_OK ||
        api->url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
        return "Invalid SMTP server name: " + request.host;
    // The port is checked before it is put into the URL: 0 or 70000 fail here with the number
    // given.
    if (request.port < 1 || request.port > 65535 ||
        api->url_set(url.get(), CURLUPART_PORT, std::to_string(request.port).c_str(), 0) != CURLUE_OK)
        return "Invalid SMTP port: " + std::to_string(request.port);
    api->url_set(url.get(), CURLUPART_PATH, ("/" + ehloName()).c_str(), 0);
    api->easy_setopt(c, CURLOPT_CURLU, url.get());
    api->easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals, for its timeouts among other things, which matters in a
    // program with threads.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Mail goes straight to the server, whatever proxy the environment (all_proxy) names.
    api->easy_setopt(c, CURLOPT_PROXY, "");
    // CURLUSESSL_ALL makes a missing or refused STARTTLS fail with CURLE_USE_SSL_FAILED, which
    // send turns into startTlsUnavailable. Implicit TLS needs no setting, since the smtps scheme
    // implies it.
    api->easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(request.security == SmtpSecurity::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (!request.extraCaFile.empty()) {
        Result<std::string> bundle = api->caBundleWith(c, request.extraCaFile);
        if (!bundle)
            return bundle.error();
        caBundle = *bundle;
        api->setCaBundle(c, caBundle);
    }
    // An empty user sends no credentials at all.
    if (!request.user.empty()) {
        api->easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
        api->easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
        // Restricts libcurl to the LOGIN mechanism; a server without it gives CURLE_LOGIN_DENIED,
        // which send tells apart with the flags that noteReply sets.
        api->easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, HandshakeTimeoutMs);
    api->easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, ResponseTimeoutSeconds);
    api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, StalledSeconds);
    api->easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Impl::openSocket);
    api->easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    // No CURLOPT_SOCKOPTDATA is set, which does not matter because alreadyConnected ignores its
    // pointer.
    api->easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &Impl::alreadyConnected);
    api->easy_setopt(c, CURLOPT_PREREQFUNCTION, &Impl::sessionReady);
    api->easy_setopt(c, CURLOPT_PREREQDATA, this);
    api->easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Impl::watchReplies);
    api->easy_setopt(c, CURLOPT_DEBUGDATA, this);
    // Verbose mode is what makes libcurl call watchReplies at all.
    api->easy_setopt(c, CURLOPT_VERBOSE, 1L);
    return buildMessage(request);
}

std::string SmtpClient::Impl::buildMessage(const SmtpRequest& request) {
    CURL* c = curl.get();
    // Checked first, so a request without recipients fails before any list is built.
    if (request.recipients.empty())
        return "No recipient address.";
    api->easy_setopt(c, CURLOPT_MAIL_FROM, request.envelopeFrom.c_str());
    for (const std::string& recipient : request.recipients)
        recipients.reset(api->slist_append(recipients.release(), recipient.c_str()));
    api->easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    for (const std::string& header : request.headers)
        headers.reset(api->slist_append(headers.release(), header.c_str()));
    // For SMTP with a MIME body, libcurl puts these lines among the headers of the mail.
    api->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // The MIME tree is tied to handle c and must be released only after the handle, which the
    // member order and send take care of.
    mime.reset(api->mime_init(c));
    curl_mimepart* text = api->mime_addpart(mime.get());
    api->mime_data(text, request.htmlBody.data(), request.htmlBody.size());
    api->mime_type(text, MailContentType);
    api->mime_encoder(text, "quoted-printable");
    if (!request.attachmentPath.empty()) {
        curl_mimepart* file = api->mime_addpart(mime.get());
        // A path that cannot be used for the attachment fails the setup here, before any
        // connection is made.
        if (api->mime_filedata(file, request.attachmentPath.c_str()) != CURLE_OK)
            return "Can't attach " + request.attachmentPath;
        api->mime_encoder(file, "base64");
    }
    api->easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    return {};
}

SmtpClient::SmtpClient(std::function<void()> onConnected) : m(std::make_unique<Impl>()) {
    m->onConnected = std::move(onConnected);
}

SmtpClient::~SmtpClient() = default;

SmtpResult SmtpClient::send(const SmtpRequest& request) {
    SmtpResult result;
    // When libcurl is unavailable, the previous handle and state are left as they are.
    const auto& curl = CurlLibrary::get();
    if (!curl) {
        result.error = curl.error();
        return result;
    }
    m->api = *curl;
    // The handle goes first: it refers to the lists and the message of the previous send.
    m->curl.reset();
    m->mime.reset();
    m->headers.reset();
    m->recipients.reset();
    m->connectError.clear();
    m->authOffered = m->loginOffered = false;
    // A fresh handle for each send, so no option or callback from the previous request carries
    // over.
    m->curl.reset(m->api->easy_init());
    if (!m->curl) {
        result.error = "Can't create the SMTP client.";
        return result;
    }
    result.error = m->setUp(request);
    if (!result.error.empty())
        return result;
    // Blocks for the whole dialogue; the callbacks above run on this thread while it does.
    const CURLcode code = m->api->easy_perform(m->curl.get());
    result.ok = code == CURLE_OK;
    if (result.ok)
        return result;
    // connectError is used only for this code, so a stale note can never explain another failure.
    if (code == CURLE_COULDNT_CONNECT && !m->connectError.empty())
        result.error = m->connectError;
    else
        result.error = m->errorBuffer[0] != '\0' ? m->errorBuffer : m->api->easy_strerror(code);
    // Both flags are raised only for the matching libcurl code and request, so a plain failure
    // leaves them false.
    result.startTlsUnavailable = code == CURLE_USE_SSL_FAILED && request.security == SmtpSecurity::StartTls;
    result.loginUnavailable = code == CURLE_LOGIN_DENIED && !request.user.empty() && m->authOffered && !m->loginOffered;
    return result;
}

// The handle outlives send, so its connection can stay open until disconnect or the next send.
// Without a handle this is false, and so is any socket libcurl no longer reports.
bool SmtpClient::connected() const {
    curl_socket_t socket = CURL_SOCKET_BAD;
    return m->curl && m->api->easy_getinfo(m->curl.get(), CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
           socket != CURL_SOCKET_BAD;
}

void SmtpClient::disconnect() {
    // Cleaning up the handle ends libcurl's connection; connected() is false afterwards.
    m->curl.reset();
}
