#pragma once

#include "engine/net/CurlLibrary.h"
#include "platform/Status.h"

#include <cstdint>
#include <memory>
#include <string>

// Where an S3-compatible object store is and how requests to it are signed (AWS signature version 4).
struct S3Endpoint {
    std::string url;    // "https://s3.eu-central-1.amazonaws.com", "http://minio.lan:9000"
    std::string region; // signing region; "us-east-1" when empty
    std::string bucket;
    std::string accessKey;
    std::string secretKey;
    bool pathStyle = false; // "<url>/<bucket>/<key>" instead of "<scheme>://<bucket>.<host>/<key>"
    std::string caFile;     // certificate authorities for https; empty: the system's
    // Signing time "YYYYMMDDTHHMMSSZ" instead of the clock's, so that a signature can be compared with one
    // computed elsewhere. Empty for every real transfer.
    std::string fixedDate;
};

// Sizes of an upload. Files up to singleLimit go in one PUT; larger ones in parts of partSize bytes (more when
// the file would need over 10000 parts, S3's limit). Parts are streamed from the file, so memory stays the same
// whatever the size.
struct S3UploadLimits {
    uint64_t singleLimit = 64ull << 20;
    uint64_t partSize = 16ull << 20;
    int partAttempts = 3; // tries of one part before the upload is given up
};

// Uploads files as objects of one bucket. Failures carry the S3 error code and message when the server sent
// them ("AccessDenied: Access Denied"), otherwise the HTTP status or libcurl's description. Nothing of the keys
// appears in a failure text.
class S3Client {
public:
    S3Client(const CurlLibrary& curl, S3Endpoint endpoint, S3UploadLimits limits = {});
    ~S3Client();
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    // Stores the local file under key, then checks with HEAD that the object has the file's size. The object
    // under key is replaced only when the whole upload arrived: a single PUT is atomic, and a multipart upload
    // shows nothing until it is completed; a failed multipart upload is aborted so that no parts stay stored.
    Status upload(const std::string& localPath, const std::string& key);

    struct Response;

private:
    struct Request;
    Status checkSetup() const;
    Response perform(const Request& request);
    Status putSingle(int fd, uint64_t size, const std::string& key);
    Status putMultipart(int fd, uint64_t size, const std::string& key);
    Status checkSize(const std::string& key, uint64_t size);
    std::string objectUrl(const std::string& key, const std::string& query) const;

    const CurlLibrary& m_api;
    S3Endpoint m_endpoint;
    S3UploadLimits m_limits;
};
