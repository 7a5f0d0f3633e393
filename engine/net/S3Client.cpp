/*
 * Uploads a local file to an S3-compatible bucket through libcurl, which signs each request with
 * AWS signature version 4 from the endpoint's keys and region. upload checks the setup and the
 * key, opens and stats the file, sends it with one PUT when its size is at most singleLimit or as
 * a multipart upload otherwise, and then compares the object's size from a HEAD with the file's.
 * Each request is a Request handed to perform, which builds its own easy handle, streams a PUT
 * body from the file through onRead, and gathers the answer body, the ETag and the status into a
 * Response. The payload hash is computed from the same file bytes before they are sent, so the
 * file has to stay unchanged between hashing and sending. After a multipart upload has started,
 * any failure ends in a DELETE that aborts it.
 */
#include "S3Client.h"

#include "engine/net/Sha256.h"
#include "engine/net/UrlText.h"
#include "platform/ReadAt.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr long ConnectTimeoutSeconds = 30;
// Used as the low-speed window: a transfer slower than 1 byte per second for this many seconds is
// cancelled.
constexpr long ReadTimeoutSeconds = 60;
// onBody keeps only this many bytes and drops the rest, while still reporting it as taken so the
// transfer goes on.
constexpr size_t MaxResponseBody = 64 * 1024; // error documents and upload results are small
// putMultipart raises the part size so that no upload needs more parts than this.
constexpr uint64_t MaxParts = 10000;
// Largest read per step while hashing; a shorter range gets a buffer of its own length.
constexpr size_t HashChunk = 256 * 1024;

// Signature version 4 canonicalises paths and query values with RFC 3986 percent-encoding (PercentEncode).

// The text of the first <tag> element of an XML document, with the predefined entities decoded.
std::string xmlElement(const std::string& xml, const std::string& tag) {
    // Only a plain "<tag>" without attributes is found, and only its first occurrence; a missing
    // opening or closing tag gives an empty text, which callers treat as absent.
    const std::string open = "<" + tag + ">";
    const size_t start = xml.find(open);
    if (start == std::string::npos)
        return {};
    const size_t from = start + open.size();
    const size_t end = xml.find("</" + tag + ">", from);
    if (end == std::string::npos)
        return {};
    std::string raw = xml.substr(from, end - from);
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    // Decodes in one pass without rescanning the output, so "&amp;lt;" becomes "&lt;" and not "<".
    for (size_t i = 0; i < raw.size();) {
        bool replaced = false;
        for (const auto& [name, c] : entities) {
            if (raw.compare(i, std::strlen(name), name) == 0) {
                out += c;
                i += std::strlen(name);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += raw[i++];
    }
    return out;
}

// Also escapes the double quote, because ETag values arrive in quotes and go into the completion
// manifest.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Hex SHA-256 of zero bytes, the payload hash of each request without a body.
std::string emptyHash() {
    Sha256 sha;
    return sha.finishHex();
}

// The SHA-256 of length bytes of the file at offset, or the errno of the read that failed.
Result<std::string> hashRange(int fd, uint64_t offset, uint64_t length) {
    Sha256 sha;
    // Example: a 600 KiB range gets a 256 KiB buffer and reads 256, 256 and 88 KiB; a zero length
    // skips the loop and gives the hash of nothing.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(length, HashChunk)));
    while (length > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        if (const int error = ReadExactlyAt(fd, buffer.data(), chunk, offset); error != 0)
            return Result<std::string>::failure(std::strerror(error));
        sha.update(buffer.data(), chunk);
        offset += chunk;
        length -= chunk;
    }
    return sha.finishHex();
}

// A host name or address that cannot change the meaning of the URL it is put into.
bool validAuthority(const std::string& authority) {
    if (authority.empty())
        return false;
    for (unsigned char c : authority) {
        const bool ok = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!ok)
            return false;
    }
    return true;
}

// In virtual-host style the bucket becomes the first label of the host name, so only these
// characters are allowed.
bool validBucket(const std::string& bucket) {
    return !bucket.empty() && std::all_of(bucket.begin(), bucket.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

// The region goes into the colon-separated signing string "aws:amz:<region>:s3", so a ':' is not
// allowed. An empty region passes, but the constructor has already replaced it.
bool validRegion(const std::string& region) {
    return std::all_of(region.begin(), region.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool hasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

struct SplitUrl {
    std::string scheme;
    std::string authority;
};

std::optional<SplitUrl> splitUrl(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return std::nullopt;
    SplitUrl split{url.substr(0, colon), url.substr(colon + 3)};
    std::transform(split.scheme.begin(), split.scheme.end(), split.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((split.scheme != "http" && split.scheme != "https") || !validAuthority(split.authority))
        return std::nullopt;
    return split;
}

} // namespace

// One HTTP request: the body is a range of the file, a text, or nothing.
struct S3Client::Request {
    // A method other than PUT, POST or HEAD goes out through CURLOPT_CUSTOMREQUEST.
    const char* method = "GET";
    std::string url;
    std::string payloadHash;
    // -1 when the request sends no file range.
    int fd = -1;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string text; // body of a POST
    // Adds the XML content type; the body is text, not the file.
    bool post = false;
};

struct S3Client::Response {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string etag;
    // Stays -1 when libcurl can't report a length.
    curl_off_t contentLength = -1;
    std::string transportError;

    bool ok() const { return code == CURLE_OK && status >= 200 && status < 300; }
    // Worth another try: the connection broke, or the server asked for one (5xx, 429 SlowDown).
    bool transient() const { return code != CURLE_OK || status >= 500 || status == 429; }
    // "Code: Message" of an S3 error document, else the HTTP status or the transfer's error.
    std::string error() const {
        // A failed transfer has no usable status or body, so libcurl's text is taken instead.
        if (code != CURLE_OK)
            return transportError;
        const std::string s3Code = xmlElement(body, "Code");
        if (!s3Code.empty()) {
            const std::string message = xmlElement(body, "Message");
            return message.empty() ? s3Code : s3Code + ": " + message;
        }
        return "HTTP status " + std::to_string(status);
    }
};

namespace {

// Shared by the three callbacks of one transfer: offset and left move as onRead sends the file
// range, and readError keeps the errno that stopped it.
struct Transfer {
    S3Client::Response* response;
    int fd;
    uint64_t offset;
    uint64_t left;
    int readError = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string& body = transfer->response->body;
    const size_t bytes = size * count;
    // The inner min keeps the space left from wrapping below zero once the body is full.
    body.append(data, std::min(bytes, MaxResponseBody - std::min(body.size(), MaxResponseBody)));
    // Returning fewer bytes than given would make libcurl fail the transfer, so the full count is
    // reported.
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // The header name is compared in lower case and the value trimmed of blanks and the line end;
    // a later ETag line overwrites an earlier one.
    std::string line(data, bytes);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "etag") {
            std::string value = line.substr(colon + 1);
            const size_t first = value.find_first_not_of(" \t");
            const size_t last = value.find_last_not_of(" \t\r\n");
            transfer->response->etag = first == std::string::npos ? "" : value.substr(first, last - first + 1);
        }
    }
    return bytes;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size * count, transfer->left));
    // Zero tells libcurl the body is complete.
    if (want == 0)
        return 0;
    if (const int error = ReadExactlyAt(transfer->fd, buffer, want, transfer->offset); error != 0) {
        transfer->readError = error;
        // The errno is kept so that perform can report the failed read instead of libcurl's abort
        // message.
        return CURL_READFUNC_ABORT;
    }
    transfer->offset += want;
    transfer->left -= want;
    return want;
}

} // namespace

S3Client::S3Client(const CurlLibrary& curl, S3Endpoint endpoint, S3UploadLimits limits)
    : m_api(curl), m_endpoint(std::move(endpoint)), m_limits(limits) {
    // Empty region falls back to us-east-1, so validRegion never sees it empty.
    if (m_endpoint.region.empty())
        m_endpoint.region = "us-east-1";
    // At least 1, because putMultipart divides by the part size; at least one attempt keeps the
    // retry loop from leaving the response unset.
    m_limits.partSize = std::max<uint64_t>(m_limits.partSize, 1);
    m_limits.partAttempts = std::max(m_limits.partAttempts, 1);
}

S3Client::~S3Client() = default;

Status S3Client::checkSetup() const {
    // objectUrl dereferences splitUrl's result, so this check has to pass before any URL is built.
    if (!splitUrl(m_endpoint.url))
        return Status::failure("Invalid endpoint URL \"" + m_endpoint.url + "\" (http:// or https:// and a host).");
    if (!validBucket(m_endpoint.bucket))
        return Status::failure("Invalid bucket name \"" + m_endpoint.bucket + "\".");
    if (!validRegion(m_endpoint.region))
        return Status::failure("Invalid region \"" + m_endpoint.region + "\".");
    if (m_endpoint.accessKey.empty() || m_endpoint.secretKey.empty())
        return Status::failure("The access key or the secret key is missing.");
    // The keys and the date go into request headers: a line break there would start a header of its own.
    if (hasControl(m_endpoint.accessKey) || hasControl(m_endpoint.secretKey) || hasControl(m_endpoint.caFile) ||
        hasControl(m_endpoint.fixedDate))
        return Status::failure("A key or the CA file name holds a control character.");
    return Status::success();
}

Status S3Client::upload(const std::string& localPath, const std::string& key) {
    if (Status setup = checkSetup(); !setup)
        return setup;
    if (key.empty() || hasControl(key))
        return Status::failure("Invalid object key \"" + key + "\".");
    // O_CLOEXEC keeps the descriptor out of programs started by this process.
    UniqueFd fd(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return Status::failure("Can't read " + localPath + ": " + std::strerror(errno) + ".");
    const auto size = static_cast<uint64_t>(info.st_size);
    // A size equal to singleLimit still goes in one PUT: with the defaults, exactly 64 MiB is one
    // request and 64 MiB plus one byte is multipart.
    Status sent = size <= m_limits.singleLimit ? putSingle(fd.get(), size, key) : putMultipart(fd.get(), size, key);
    if (!sent)
        return sent;
    // Only a complete upload reaches the size check.
    return checkSize(key, size);
}

Status S3Client::putSingle(int fd, uint64_t size, const std::string& key) {
    // The whole file is read once for the hash and once more while sending.
    const Result<std::string> hash = hashRange(fd, 0, size);
    if (!hash)
        return Status::failure("Can't read the backup file: " + hash.error() + ".");
    Request put{"PUT", objectUrl(key, ""), *hash, fd, 0, size, {}, false};
    const Response response = perform(put);
    return response.ok() ? Status::success() : Status::failure(response.error());
}

Status S3Client::putMultipart(int fd, uint64_t size, const std::string& key) {
    // Example: 1 GiB with 16 MiB parts gives 64 parts; 300 GiB gives a minimum of 32212255 bytes
    // per part, so partSize becomes that and parts comes to 10000.
    const uint64_t partSize = std::max(m_limits.partSize, (size + MaxParts - 1) / MaxParts);
    const uint64_t parts = (size + partSize - 1) / partSize;

    // Starting needs the query "uploads=" and an empty body; its answer carries the UploadId.
    Request start{"POST", objectUrl(key, "uploads="), emptyHash(), -1, 0, 0, {}, true};
    const Response started = perform(start);
    if (!started.ok())
        return Status::failure(started.error());
    const std::string uploadId = xmlElement(started.body, "UploadId");
    if (uploadId.empty())
        return Status::failure("The server started no multipart upload (no UploadId in its answer).");
    // Encoded so that the query carries the ID as one value.
    const std::string idQuery = "uploadId=" + PercentEncode(uploadId, false);

    // Everything after the start either completes the upload or aborts it: parts of an upload that is neither
    // stay stored (and billed) on the server, invisible in the bucket.
    auto abort = [&](const std::string& why) {
        Request cancel{"DELETE", objectUrl(key, idQuery), emptyHash(), -1, 0, 0, {}, false};
        const Response aborted = perform(cancel);
        if (aborted.ok())
            return Status::failure(why);
        return Status::failure(why + " The unfinished upload could not be aborted (" + aborted.error() +
                               "); its parts may stay stored on the server until it is.");
    };

    std::string manifest = "<CompleteMultipartUpload>";
    for (uint64_t part = 1; part <= parts; ++part) {
        const uint64_t offset = (part - 1) * partSize;
        // The last part takes what is left: 70 MiB in 16 MiB parts gives five parts, the last one
        // 6 MiB.
        const uint64_t length = std::min(partSize, size - offset);
        const Result<std::string> hash = hashRange(fd, offset, length);
        if (!hash)
            return abort("Can't read the backup file: " + hash.error() + ".");
        // Query parameters in canonical (sorted) order: libcurl signs the query as it is written.
        Request put{
            "PUT", objectUrl(key, "partNumber=" + std::to_string(part) + "&" + idQuery), *hash, fd, offset, length, {},
            false};
        Response response;
        // Only transient failures are retried, at once and without a pause. perform builds a new
        // Transfer each time, so every attempt reads the part from its start.
        for (int attempt = 1; attempt <= m_limits.partAttempts; ++attempt) {
            response = perform(put);
            if (response.ok() || !response.transient())
                break;
        }
        if (!response.ok())
            return abort(response.error());
        // The completion manifest needs each part's ETag.
        if (response.etag.empty())
            return abort("The server gave no ETag for part " + std::to_string(part) + ".");
        // Parts are appended in ascending part number, the order a completion requires.
        manifest += "<Part><PartNumber>" + std::to_string(part) + "</PartNumber><ETag>" + xmlEscape(response.etag) +
                    "</ETag></Part>";
    }
    manifest += "</CompleteMultipartUpload>";

    Sha256 sha;
    sha.update(manifest.data(), manifest.size());
    // The manifest's hash is the payload hash of the completion request.
    Request complete{"POST", objectUrl(key, idQuery), sha.finishHex(), -1, 0, 0, manifest, true};
    const Response completed = perform(complete);
    // A completion can fail after the status line went out as 200: the error is then the document's.
    if (!completed.ok() || !xmlElement(completed.body, "Code").empty())
        return abort(completed.error());
    return Status::success();
}

Status S3Client::checkSize(const std::string& key, uint64_t size) {
    // The object is addressed without a query; the HEAD reports its Content-Length, which perform
    // keeps.
    Request head{"HEAD", objectUrl(key, ""), emptyHash(), -1, 0, 0, {}, false};
    const Response response = perform(head);
    if (!response.ok())
        return Status::failure("The uploaded object cannot be checked: " + response.error());
    // A server that reports no length also fails the check.
    if (response.contentLength < 0 || static_cast<uint64_t>(response.contentLength) != size)
        return Status::failure("The object on the server has " +
                               (response.contentLength < 0 ? std::string("an unknown size")
                                                           : std::to_string(response.contentLength) + " bytes") +
                               ", the backup file " + std::to_string(size) + ".");
    return Status::success();
}

std::string S3Client::objectUrl(const std::string& key, const std::string& query) const {
    const SplitUrl url = *splitUrl(m_endpoint.url);
    std::string path = PercentEncode(key, true);
    std::string out = m_endpoint.pathStyle ? url.scheme + "://" + url.authority + "/" +
                                                 PercentEncode(m_endpoint.bucket, false) + "/" + path
                                           : url.scheme + "://" + m_endpoint.bucket + "." + url.authority + "/" + path;
    if (!query.empty())
        out += "?" + query;
    return out;
}

S3Client::Response S3Client::perform(const Request& request) {
    Response response;
    // Each request uses its own easy handle, so no options carry over from one request to the
    // next.
    CurlHandle handle(m_api.easy_init());
    if (!handle) {
        response.code = CURLE_OUT_OF_MEMORY;
        response.transportError = "libcurl could not create a transfer handle.";
        return response;
    }
    CURL* c = handle.get();
    // libcurl writes its detailed error text here; it stays empty when there is none.
    char error[CURL_ERROR_SIZE] = {};
    Transfer transfer{&response, request.fd, request.offset, request.length};

    // Signing provider "aws:amz", the region and the service "s3".
    const std::string signing = "aws:amz:" + m_endpoint.region + ":s3";
    CurlList headers;
    // curl_slist_append returns the list it extended, so the held pointer is released before it is
    // reset and the list isn't freed while still in use. On failure headers keeps the old list and
    // frees it.
    auto addHeader = [&](const std::string& line) {
        if (curl_slist* longer = m_api.slist_append(headers.get(), line.c_str())) {
            std::ignore = headers.release();
            headers.reset(longer);
            return true;
        }
        return false;
    };
    // The payload hash the signature covers, which S3 compares with the body it receives.
    bool built = addHeader("x-amz-content-sha256: " + request.payloadHash);
    // A fixed x-amz-date makes the signature use that time instead of the clock's.
    if (!m_endpoint.fixedDate.empty())
        built = built && addHeader("x-amz-date: " + m_endpoint.fixedDate);
    if (request.post)
        built = built && addHeader("Content-Type: application/xml");
    if (!built) {
        response.code = CURLE_OUT_OF_MEMORY;
        response.transportError = "Out of memory.";
        return response;
    }

    // Only http and https are accepted, for the first URL and for any redirect.
    m_api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts.
    m_api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    m_api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // An empty proxy also keeps libcurl from taking one from the environment (http_proxy, all_proxy).
    m_api.easy_setopt(c, CURLOPT_PROXY, "");
    m_api.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    m_api.easy_setopt(c, CURLOPT_AWS_SIGV4, signing.c_str());
    m_api.easy_setopt(c, CURLOPT_USERNAME, m_endpoint.accessKey.c_str());
    m_api.easy_setopt(c, CURLOPT_PASSWORD, m_endpoint.secretKey.c_str());
    m_api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (!m_endpoint.caFile.empty())
        m_api.easy_setopt(c, CURLOPT_CAINFO, m_endpoint.caFile.c_str());
    m_api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    // With the next option, cancels a transfer that stays under 1 byte per second for
    // ReadTimeoutSeconds.
    m_api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    m_api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ReadTimeoutSeconds);
    m_api.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    // The callbacks receive the Transfer, which lives on this stack frame until the transfer ends.
    m_api.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    m_api.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    m_api.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    const std::string method = request.method;
    if (method == "PUT") {
        m_api.easy_setopt(c, CURLOPT_UPLOAD, 1L);
        m_api.easy_setopt(c, CURLOPT_READFUNCTION, onRead);
        m_api.easy_setopt(c, CURLOPT_READDATA, &transfer);
        // The known size makes libcurl send a Content-Length instead of a chunked body.
        m_api.easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.length));
    } else if (method == "POST") {
        m_api.easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl does not copy this text, so request.text has to stay alive until easy_perform
        // returns.
        m_api.easy_setopt(c, CURLOPT_POSTFIELDS, request.text.c_str());
        m_api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.text.size()));
    } else if (method == "HEAD") {
        m_api.easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        m_api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method);
    }

    response.code = m_api.easy_perform(c);
    // The status stays 0 when no answer arrived.
    m_api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t length = -1;
    if (m_api.easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        response.contentLength = length;
    if (response.code != CURLE_OK) {
        // A failed file read is named in preference to libcurl's message about the aborted
        // transfer.
        if (transfer.readError != 0)
            response.transportError = std::string("Can't read the backup file: ") + std::strerror(transfer.readError);
        else
            response.transportError = error[0] != '\0' ? error : m_api.easy_strerror(response.code);
    }
    return response;
}
