/*
 * Sends an HTTP or HTTPS request with retries under one overall deadline, and hides URL
 * credentials for logs. SendHttpRequest checks the scheme and builds the CA bundle once. It then
 * runs Attempt::perform in a loop; each attempt gets a fresh libcurl handle and a timeout equal to
 * the time still left. A 2xx reply ends the loop, and a 4xx other than 408 and 429 stops the
 * retries. The two masking functions replace the user information before the authority's last '@'
 * with "***".
 */
#include "HttpRequest.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

// The reply's body is not needed; taking it keeps libcurl from writing it to standard output.
size_t discardReply(char*, size_t size, size_t count, void*) {
    return size * count;
}

// prefix in lower case.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return std::tolower(static_cast<unsigned char>(t)) == p;
           });
}

// Holds references to the library and the request, so it must not outlive them; SendHttpRequest
// keeps both alive for the whole loop.
class Attempt {
public:
    Attempt(const CurlLibrary& api, const HttpRequest& request) : m_api(api), m_request(request) {}

    // Empty when the reply was 2xx; the error text otherwise.
    std::string perform(std::chrono::milliseconds left, const std::string& caBundle, long& status) {
        // Each attempt starts from a new handle, freed when perform returns, so no option set by
        // an earlier attempt carries over.
        CurlHandle handle(m_api.easy_init());
        if (!handle)
            return "libcurl could not make a handle";
        CURL* c = handle.get();
        // libcurl writes its own message here on failure; when it stays empty, easy_strerror
        // supplies the text instead.
        char errorBuffer[CURL_ERROR_SIZE] = {};
        m_api.easy_setopt(c, CURLOPT_URL, m_request.url.c_str());
        m_api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        m_api.easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
        m_api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // The timeout covers the whole attempt; it is at least 1 ms because 0 would mean no time
        // limit in libcurl.
        m_api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left.count(), 1)));
        m_api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &discardReply);
        m_api.easy_setopt(c, CURLOPT_USERAGENT, "Quorvel");
        if (!caBundle.empty())
            m_api.setCaBundle(c, caBundle);
        m_api.setHttpProxy(c, m_request.proxyHost, m_request.proxyPort, m_request.proxyUser, m_request.proxyPassword);
        CurlList headers;
        // A body, or the post flag alone, makes the request a POST; the body is handed over by
        // pointer, so it must stay unchanged until easy_perform returns.
        if (m_request.post || !m_request.body.empty()) {
            m_api.easy_setopt(c, CURLOPT_POST, 1L);
            m_api.easy_setopt(c, CURLOPT_POSTFIELDS, m_request.body.data());
            m_api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
            const std::string type = "Content-Type: " + m_request.contentType;
            // release() hands the list to slist_append, which returns the new head, so reset()
            // never frees a list that is still in use.
            headers.reset(m_api.slist_append(nullptr, type.c_str()));
            // No "Expect: 100-continue" round trip for a body of a few kB.
            headers.reset(m_api.slist_append(headers.release(), "Expect:"));
            m_api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        }
        const CURLcode code = m_api.easy_perform(c);
        // Read even after a failed transfer; it stays 0 when no reply arrived, which is the value
        // HttpResult documents.
        m_api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK)
            return errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(m_api.easy_strerror(code));
        // A transfer that succeeded is still a failure without a 2xx reply; a 302 lands here
        // because redirections are never followed.
        if (status < 200 || status > 299)
            return "the server answered with HTTP status " + std::to_string(status);
        return {};
    }

private:
    const CurlLibrary& m_api;
    const HttpRequest& m_request;
};

} // namespace

HttpResult SendHttpRequest(const CurlLibrary& curl, const HttpRequest& request) {
    HttpResult result;
    // The URL is rejected before any handle or connection is made.
    if (!IsHttpUrl(request.url)) {
        result.error = "the URL does not start with http:// or https://";
        return result;
    }
    // The extra CA file is added to the default bundle, so the system store stays trusted.
    std::string caBundle;
    if (!request.extraCaFile.empty()) {
        // The probe handle only lets caBundleWith build the bundle; it is built once and shared by
        // every attempt.
        CurlHandle probe(curl.easy_init());
        Result<std::string> bundle = curl.caBundleWith(probe.get(), request.extraCaFile);
        if (!bundle) {
            result.error = bundle.error();
            return result;
        }
        caBundle = *bundle;
    }
    // Fixed once, so the attempts and the pauses together end within request.bound.
    const Clock::time_point deadline = Clock::now() + request.bound;
    Attempt attempt(curl, request);
    // Any attempt count below 1 still sends one request.
    while (result.attemptsMade < std::max(request.attempts, 1)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // "no time left" is set only when no attempt failed yet, so the real reason of the
            // last failure is kept.
            if (result.error.empty())
                result.error = "no time left";
            break;
        }
        ++result.attemptsMade;
        // Cleared so that the status of an earlier attempt is never reported for this one.
        result.httpStatus = 0;
        result.error = attempt.perform(left, caBundle, result.httpStatus);
        if (result.error.empty()) {
            result.ok = true;
            return result;
        }
        // A client error (a wrong URL, a refused body) does not change by asking again.
        if (result.httpStatus >= 400 && result.httpStatus < 500 && result.httpStatus != 408 && result.httpStatus != 429)
            break;
        // Pauses only when another attempt remains and the deadline outlasts the pause. With a 500
        // ms pause and 300 ms left, there is no sleep, and the next attempt gets the 300 ms.
        if (result.attemptsMade < request.attempts && deadline - Clock::now() > request.pause)
            std::this_thread::sleep_for(request.pause);
    }
    return result;
}

bool IsHttpUrl(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

std::string MaskUrlCredentials(const std::string& url) {
    // Text without "://" has no user information and is returned as it is.
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t start = scheme + 3;
    const size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + "***" + url.substr(at);
}

std::string MaskUrlCredentialsInText(const std::string& text) {
    // Where a URL ends in running text; RFC 3986 allows none of these in a URL (appendix C).
    static const char* const urlEnd = " \t\r\n\v\f\"'<>`";
    std::string masked;
    size_t done = 0;
    // Each search resumes at done, which is at or after the previous separator, so each URL is
    // handled once.
    for (size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", done)) {
        const size_t start = scheme + 3;
        const size_t end = std::min(text.find_first_of(urlEnd, start), text.size());
        const size_t authorityEnd = std::min(text.find_first_of("/?#", start), end);
        // authorityEnd is at least start, which is at least 3, so authorityEnd - 1 cannot wrap
        // around.
        const size_t at = text.rfind('@', authorityEnd - 1);
        // Copies the unmasked text up to and including "://".
        masked.append(text, done, start - done);
        if (at != std::string::npos && at >= start) {
            masked += "***";
            done = at;
        } else {
            done = start;
        }
    }
    masked.append(text, done, std::string::npos);
    return masked;
}
