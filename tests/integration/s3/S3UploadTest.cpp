/*
 * Drives the S3 upload step against a local s3rver process and checks what the server received and
 * stored. Each test first calls startServer, which must come before s3Task because the task's
 * endpoint takes the port the server reports. upload then runs UploadBackupToS3 on a fresh
 * RunContext over the backup file made in SetUp. Results are read from two things the server
 * writes into the temporary folder: the stored objects and open multipart uploads under store, and
 * the tab-separated request log that requests() and countRequests() parse. TearDown prints the
 * trace log, the server output and the request log when a test failed, then stops the server.
 */
#include "Peer.h"
#include "RandomBytes.h"
#include "TempDir.h"
#include "TraceLog.h"
#include "core/ProgramFolder.h"
#include "engine/net/CurlLibrary.h"
#include "engine/net/S3Client.h"
#include "engine/run/S3Step.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One request as the server logged it.
struct LoggedRequest {
    // Fields appear in the order of the tab-separated columns of the request log.
    std::string method;
    std::string url;
    std::string host;
    std::string authorization;
    std::string date;
    // The x-amz-content-sha256 value the request carried.
    std::string payloadHash;
    std::string contentType;
};

// A real S3 server (s3rver) on 127.0.0.1 with its objects in the test's temporary folder, a backup file to
// upload, and the trace log of the run beside a test program folder.
class S3Upload : public ::testing::Test {
protected:
    static inline const std::string Bucket = "backups";
    static inline const std::string AccessKey = "AKIDQUORVELTEST0001";
    // Contains '/', '+' and '=', characters that a URL or a header treats specially.
    static inline const std::string SecretKey = "s3cr3t/Key+With=Signs";
    static inline const std::string BackupName = "Sales_7.DL5";

    void SetUp() override {
        // Points the program folder at the temporary folder, so the run's Trace.log ends up there
        // and is read back by the tests.
        setProgramFolder(tmp.path());
        std::filesystem::create_directories(tmp.file("local"));
        std::filesystem::create_directories(tmp.file("store"));
        backupFile = tmp.file("local/" + BackupName);
        // 300 * 1024 + 17 = 307217 bytes, seed 7; the extra 17 bytes leave the last multipart part
        // shorter than the rest.
        content = RandomBytes(300 * 1024 + 17, 7);
        ASSERT_TRUE(writeFile(backupFile, content));
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cout << "--- trace log\n" << readFile(tmp.file("Trace.log"));
            if (server)
                std::cout << "--- S3 server output\n" << server->output();
            std::cout << "--- requests\n" << readFile(tmp.file("requests.log"));
        }
        // Stops the server process before TempDir removes the folder it writes into.
        server.reset();
    }

    void startServer(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {
            "/usr/bin/node", QUORVEL_PEERS_DIR "/s3_server.js", "--directory",  tmp.file("store"), "--bucket", Bucket,
            "--request-log", tmp.file("requests.log"),          "--access-key", AccessKey};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server = std::make_unique<PeerProcess>(argv, tmp.file("s3_server.log"));
        // Returns 0 when no port line arrives within 20 s, which the assertion below reports with
        // the server's output.
        port = server->waitForPortLine(20s);
        ASSERT_NE(port, 0) << "s3rver did not start (scripts/setup installs it):\n" << server->output();
    }

    TGBAKTask s3Task() const {
        TGBAKTask task;
        task.S3Upload = true;
        task.S3Endpoint = "http://127.0.0.1:" + std::to_string(port);
        task.S3Region = "eu-central-1";
        task.S3Bucket = Bucket;
        task.S3Prefix = "nightly/db";
        task.S3AccessKey = AccessKey;
        task.S3SecretKey = SecretKey;
        // Path style puts the bucket in the URL path, which the tests match as "/backups/...".
        task.S3PathStyle = true;
        return task;
    }

    std::unique_ptr<RunContext> upload(const TGBAKTask& task, const S3UploadLimits& limits = {}) {
        SchedulerOptions options;
        options.Trace = true;
        // Trace is switched on so the step writes its messages to Trace.log.
        auto ctx = std::make_unique<RunContext>(false, 7, task, options);
        // The step uploads FinalFileName, so the object key ends in the backup's file name.
        ctx->FinalFileName = backupFile;
        UploadBackupToS3(*ctx, limits);
        return ctx;
    }

    // The object as s3rver stores it; empty when there is none.
    std::string storedObject(const std::string& key) const {
        // s3rver stores each object as the key plus "._S3rver_object" under a folder named after
        // the bucket; readFile gives an empty string when there is none.
        return readFile(tmp.file("store/" + Bucket + "/" + key + "._S3rver_object"));
    }
    bool objectExists(const std::string& key) const {
        return fileExists(tmp.file("store/" + Bucket + "/" + key + "._S3rver_object"));
    }
    // Multipart uploads begun and neither completed nor aborted.
    size_t pendingUploads() const {
        const std::string folder = tmp.file("store/" + Bucket + "/._S3rver_uploads");
        if (!std::filesystem::exists(folder))
            return 0;
        // Each entry in the uploads folder counts as one multipart upload that was started and is
        // still open.
        return static_cast<size_t>(
            std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
    }

    std::vector<LoggedRequest> requests() const {
        std::vector<LoggedRequest> list;
        std::istringstream log(readFile(tmp.file("requests.log")));
        for (std::string line; std::getline(log, line);) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            // Pads a short line with empty strings, or drops surplus fields, so the seven indexes
            // below always exist.
            fields.resize(7);
            list.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
        }
        return list;
    }
    size_t countRequests(const std::string& method, const std::string& urlPart) const {
        const auto all = requests();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const LoggedRequest& r) {
            // Matches a substring of the URL, so one pattern can count parts, the whole upload or
            // the requests of one upload.
            return r.method == method && r.url.find(urlPart) != std::string::npos;
        }));
    }

    // The task's prefix "nightly/db" joined to the backup name with '/'.
    std::string key() const { return "nightly/db/" + BackupName; }

    TempDir tmp;
    std::string backupFile;
    std::string content;
    std::unique_ptr<PeerProcess> server;
    int port = 0;
};

// Small limits, so that the 300 KiB backup goes in five parts of 64 KiB.
const S3UploadLimits SmallParts{100 * 1024, 64 * 1024, 3};

// Default limits give one plain PUT. SmallParts splits the 307217 bytes into 64 KiB parts: 4 full
// parts of 65536 bytes and a fifth of 45073 bytes.
TEST_F(S3Upload, SingleAndMultipartUploadsArriveByteIdentical) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    struct Case {
        const char* name;
        S3UploadLimits limits;
        size_t parts; // part uploads expected; 0: one plain PUT
    };
    const Case cases[] = {{"single PUT", {}, 0}, {"multipart", SmallParts, 5}};
    unsigned seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty request log, so the counts below cover only this upload.
        std::filesystem::remove(tmp.file("requests.log"));
        content = RandomBytes(content.size(), seed++); // a new backup replaces the object of the last one
        ASSERT_TRUE(writeFile(backupFile, content));
        const auto ctx = upload(s3Task(), c.limits);
        EXPECT_TRUE(ctx->RunErrors.empty()) << (ctx->RunErrors.empty() ? "" : ctx->RunErrors.front());
        EXPECT_TRUE(storedObject(key()) == content) << "stored object differs from the backup file";
        EXPECT_EQ(countRequests("PUT", "partNumber="), c.parts);
        // Part uploads also carry the key in their URL, so in the multipart case this count equals
        // the number of parts.
        EXPECT_EQ(countRequests("PUT", "/" + Bucket + "/" + key()), c.parts == 0 ? 1u : c.parts);
        EXPECT_EQ(countRequests("HEAD", "/" + Bucket + "/" + key()), 1u) << "the size is checked after the upload";
        EXPECT_EQ(pendingUploads(), 0u);
        for (const LoggedRequest& r : requests()) {
            // Every request must be signed with SigV4 using the test access key; rfind at position
            // 0 tests for a prefix.
            EXPECT_EQ(r.authorization.rfind("AWS4-HMAC-SHA256 Credential=" + AccessKey + "/", 0), 0u) << r.url;
            // 64 characters is the length of a hex SHA-256 digest.
            EXPECT_EQ(r.payloadHash.size(), 64u) << r.method << " " << r.url << ": " << r.payloadHash;
        }
        EXPECT_TRUE(std::find(TraceMessages(tmp.file("Trace.log")).begin(), TraceMessages(tmp.file("Trace.log")).end(),
                              "Backup file uploaded to S3 bucket.") != TraceMessages(tmp.file("Trace.log")).end());
    }
    const std::string trace = readFile(tmp.file("Trace.log"));
    // Neither key may be written to the trace in any case.
    EXPECT_EQ(trace.find(SecretKey), std::string::npos);
    EXPECT_EQ(trace.find(AccessKey), std::string::npos);
}

// A part the server keeps failing ends the upload: it is aborted, so no parts stay stored, and the object the
// bucket held under the key stays as it was.
TEST_F(S3Upload, FailedPartAbortsTheUploadAndKeepsThePreviousObject) {
    // The server fails every attempt at part 3.
    ASSERT_NO_FATAL_FAILURE(startServer({"--fail-part", "3"}));
    const std::string previous = content;
    // With default limits this upload is a single PUT, so the failing part rule does not apply and
    // the object is stored.
    ASSERT_TRUE(upload(s3Task())->RunErrors.empty()); // a single PUT: no parts
    ASSERT_TRUE(storedObject(key()) == previous);

    content = RandomBytes(content.size(), 99);
    ASSERT_TRUE(writeFile(backupFile, content));
    std::filesystem::remove(tmp.file("requests.log"));
    const auto ctx = upload(s3Task(), SmallParts);
    ASSERT_EQ(ctx->RunErrors.size(), 1u);
    EXPECT_NE(ctx->RunErrors[0].find("S3 transfer: InternalError: We encountered an internal error. Please try again."),
              std::string::npos)
        << ctx->RunErrors[0];
    // The trailing '&' keeps "partNumber=3" from also matching a part number such as 30.
    EXPECT_EQ(countRequests("PUT", "partNumber=3&"), 3u) << "the failing part is tried three times";
    EXPECT_EQ(countRequests("PUT", "partNumber=4&"), 0u) << "no part after the failed one is sent";
    EXPECT_EQ(countRequests("DELETE", "uploadId="), 1u) << "the upload is aborted";
    EXPECT_EQ(pendingUploads(), 0u) << "parts left on the server";
    EXPECT_TRUE(storedObject(key()) == previous) << "the previous object was replaced";
}

TEST_F(S3Upload, PartThatFailsOnceIsRetried) {
    // Part 2 fails only on its first attempt, so one retry is enough.
    ASSERT_NO_FATAL_FAILURE(startServer({"--fail-part", "2", "--fail-part-times", "1"}));
    const auto ctx = upload(s3Task(), SmallParts);
    EXPECT_TRUE(ctx->RunErrors.empty()) << (ctx->RunErrors.empty() ? "" : ctx->RunErrors.front());
    EXPECT_EQ(countRequests("PUT", "partNumber=2&"), 2u);
    // A retried part that succeeds must not lead to an abort.
    EXPECT_EQ(countRequests("DELETE", "uploadId="), 0u);
    EXPECT_TRUE(storedObject(key()) == content) << "stored object differs from the backup file";
}

// Failures name what went wrong as S3 tells it; those before the upload store nothing.
TEST_F(S3Upload, FailuresNameTheS3Error) {
    struct Case {
        const char* name;
        std::vector<std::string> serverArguments;
        // Captureless lambdas convert to this function pointer; each one changes one setting of
        // the task.
        void (*change)(TGBAKTask&);
        std::string error;
    };
    const Case cases[] = {
        {"wrong bucket",
         {},
         [](TGBAKTask& t) { t.S3Bucket = "no-such-bucket"; },
         "S3 transfer: NoSuchBucket: The specified bucket does not exist"},
        {"refused", {"--deny"}, [](TGBAKTask&) {}, "S3 transfer: AccessDenied: Access Denied"},
        {"no secret key",
         {},
         [](TGBAKTask& t) { t.S3SecretKey.clear(); },
         "S3 transfer: The access key or the secret key is missing."},
        {"endpoint without scheme",
         {},
         [](TGBAKTask& t) { t.S3Endpoint = "127.0.0.1:9"; },
         "S3 transfer: Invalid endpoint URL \"127.0.0.1:9\" (http:// or https:// and a host)."},
        {"nobody listening",
         {},
         [](TGBAKTask& t) { t.S3Endpoint = "http://127.0.0.1:" + std::to_string(freePort()); },
         "S3 transfer: Failed to connect to 127.0.0.1 port "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, started with that case's arguments.
        ASSERT_NO_FATAL_FAILURE(startServer(c.serverArguments));
        TGBAKTask task = s3Task();
        c.change(task);
        const auto ctx = upload(task);
        ASSERT_EQ(ctx->RunErrors.size(), 1u);
        EXPECT_NE(ctx->RunErrors[0].find(c.error), std::string::npos) << ctx->RunErrors[0];
        EXPECT_EQ(ctx->RunErrors[0].find(SecretKey), std::string::npos);
        // For every case not started with --wrong-head-size, the object must be absent after the
        // failure.
        if (c.serverArguments.empty() || c.serverArguments[0] != "--wrong-head-size") {
            EXPECT_FALSE(objectExists(key()));
        }
        // Stops this case's server so the next case can start a new one.
        server.reset();
    }
}

// s3rver does not check signatures: requests made at a fixed time are compared with the signature computed
// independently (tests/peers/sigv4_reference.py) from the request as the server received it.
TEST_F(S3Upload, SignatureMatchesAnIndependentComputation) {
    // The reference script gets the secret key from this file, not from its command line.
    ASSERT_TRUE(writeFile(tmp.file("secret"), SecretKey + "\n"));
    {
        ChildProgram selfTest({"/usr/bin/python3", QUORVEL_PEERS_DIR "/sigv4_reference.py", "--self-test"},
                              std::nullopt, tmp.file("selftest.out"));
        // The reference script's self test must pass before its output is trusted.
        ASSERT_EQ(selfTest.waitExit(20s), 0) << readFile(tmp.file("selftest.out"));
    }
    ASSERT_NO_FATAL_FAILURE(startServer());
    const auto& curl = CurlLibrary::get();
    // A library that cannot be loaded fails the test with its error.
    ASSERT_TRUE(curl) << curl.error();
    ASSERT_TRUE(writeFile(tmp.file("empty"), ""));
    struct Case {
        const char* name;
        S3UploadLimits limits;
        std::string payloadFile; // what the first request carries
    };
    const Case cases[] = {{"single PUT", {}, backupFile},
                          {"start of a multipart upload", SmallParts, tmp.file("empty")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp.file("requests.log"));
        S3Endpoint endpoint = S3EndpointOf(s3Task());
        // A fixed timestamp makes the signature repeatable, so it can be computed again outside
        // the client.
        endpoint.fixedDate = "20130524T000000Z";
        S3Client client(**curl, endpoint, c.limits);
        // The server refuses a request of 2013 after it logged it. (With a date of its own, libcurl sends the
        // x-amz-date header twice, which s3rver does not take apart; only this comparison sets one.)
        const Status result = client.upload(backupFile, "a b/" + BackupName);
        EXPECT_FALSE(result);
        const auto logged = requests();
        ASSERT_FALSE(logged.empty());
        const LoggedRequest& r = logged.front();
        const size_t question = r.url.find('?');
        const std::string path = r.url.substr(0, question);
        // An empty query is passed when the URL has no '?'.
        const std::string query = question == std::string::npos ? "" : r.url.substr(question + 1);
        EXPECT_EQ(path, "/" + Bucket + "/a%20b/" + BackupName);
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         QUORVEL_PEERS_DIR "/sigv4_reference.py",
                                         r.method,
                                         path,
                                         query,
                                         "eu-central-1",
                                         AccessKey,
                                         endpoint.fixedDate,
                                         c.payloadFile,
                                         "host:" + r.host,
                                         "x-amz-content-sha256:" + r.payloadHash,
                                         "x-amz-date:" + endpoint.fixedDate};
        if (!r.contentType.empty())
            argv.push_back("content-type:" + r.contentType);
        ChildProgram reference(argv, std::nullopt, tmp.file("reference.out"), tmp.file("reference.err"),
                               tmp.file("secret"));
        ASSERT_EQ(reference.waitExit(20s), 0) << readFile(tmp.file("reference.err"));
        std::string expected = readFile(tmp.file("reference.out"));
        // Trailing newlines of the script's output are stripped before the comparison.
        while (!expected.empty() && expected.back() == '\n')
            expected.pop_back();
        // The header the client sent must equal the one the reference script computed.
        EXPECT_EQ(r.authorization, expected);
    }
}

} // namespace
