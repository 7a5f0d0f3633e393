#pragma once

#include "CurlLibrary.h"

#include <chrono>
#include <string>

// One HTTP or HTTPS request of a notification (a ping or a webhook), bounded in time as a whole: the attempts
// and the pauses between them end by the deadline, whatever the server does.
struct HttpRequest {
    std::string url;   // http:// or https:// only; credentials in it are sent as the URL's user information
    std::string body;  // sent with POST when not empty, or when post is set
    bool post = false; // POST even without a body
    std::string contentType = "text/plain; charset=utf-8";
    std::string extraCaFile; // trusted besides the system's CA store, for https
    // An HTTP proxy (CONNECT for https); none when the host is empty. The environment's proxies are never used.
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser, proxyPassword;
    std::chrono::milliseconds bound{10'000};
    int attempts = 3;
    std::chrono::milliseconds pause{500};
};

struct HttpResult {
    bool ok = false;
    long httpStatus = 0; // the last reply's status, 0 when none came
    int attemptsMade = 0;
    std::string error; // why the last attempt failed; empty when ok
};

// Whether the URL is one SendHttpRequest takes: it starts with http:// or https:// (in any case).
bool IsHttpUrl(const std::string& url);

// Sends the request until one attempt gets a 2xx reply, the attempts are spent or the bound has passed. Never
// follows redirections; TLS certificates and host names are verified.
HttpResult SendHttpRequest(const CurlLibrary& curl, const HttpRequest& request);

// The URL as traces and error logs may show it: "user:password@" (or "user@") after the scheme replaced by
// "***@". Other text stays as it is.
std::string MaskUrlCredentials(const std::string& url);

// The text with the credentials of every URL in it masked as MaskUrlCredentials masks one URL. A URL is what
// follows "://" up to a blank, a quote or an angle bracket; its user information ends at the last "@" before
// its path, query or fragment.
std::string MaskUrlCredentialsInText(const std::string& text);
