/*
 * Builds the client endpoint and the object key from the task's S3 settings, then uploads the
 * run's backup file through the library that CurlLibrary::get() holds. Each failure, whether a
 * missing backup file, no curl library or a failed upload, is traced and added to the run's errors
 * under the "S3 transfer: " prefix, and the function then returns.
 */
#include "S3Step.h"

#include "engine/net/CurlLibrary.h"
#include "platform/FileKind.h"

#include <filesystem>

namespace {

// Traces and records the same text, so the log and the run's error list match.
void recordTransferError(RunContext& ctx, const std::string& text) {
    const std::string message = "S3 transfer: " + text;
    ctx.Trace(message);
    ctx.AddRunError(message);
}

} // namespace

S3Endpoint S3EndpointOf(const TGBAKTask& task) {
    S3Endpoint endpoint;
    endpoint.url = task.S3Endpoint;
    endpoint.region = task.S3Region;
    endpoint.bucket = task.S3Bucket;
    endpoint.accessKey = task.S3AccessKey;
    endpoint.secretKey = task.S3SecretKey;
    endpoint.pathStyle = task.S3PathStyle;
    endpoint.caFile = task.S3CAFile;
    return endpoint;
}

std::string S3ObjectKey(const TGBAKTask& task, const std::string& backupFile) {
    std::string prefix = task.S3Prefix;
    // Leading slashes are stripped and one trailing slash is ensured: prefix "/db" becomes "db/",
    // giving "db/Sales_3.DL5". An empty prefix leaves only the file name.
    while (!prefix.empty() && prefix.front() == '/')
        prefix.erase(prefix.begin());
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    // Only the file name is kept, so the backup's local folder never enters the key.
    return prefix + std::filesystem::path(backupFile).filename().string();
}

void UploadBackupToS3(RunContext& ctx, const S3UploadLimits& limits) {
    if (!IsRegularFile(ctx.FinalFileName)) {
        ctx.Trace("Can't find backup file to be uploaded to S3.");
        ctx.AddRunError("S3 transfer: Backup file to be uploaded not found.");
        return;
    }
    const auto& curl = CurlLibrary::get();
    // When get() holds no library, its error text becomes the run error and no upload is tried.
    if (!curl) {
        recordTransferError(ctx, curl.error());
        return;
    }
    S3Client client(**curl, S3EndpointOf(ctx.Task), limits);
    const std::string key = S3ObjectKey(ctx.Task, ctx.FinalFileName);
    ctx.Trace("Trying to upload backup file to S3 bucket " + ctx.Task.S3Bucket + " as " + key + ".");
    const Status uploaded = client.upload(ctx.FinalFileName, key);
    if (uploaded)
        ctx.Trace("Backup file uploaded to S3 bucket.");
    else
        recordTransferError(ctx, uploaded.error());
}
