#pragma once

#include "RunContext.h"
#include "engine/net/S3Client.h"

// The task's S3 settings as an endpoint of the client.
S3Endpoint S3EndpointOf(const TGBAKTask& task);
// The object key of a backup file: its file name under the task's prefix ("db/Sales_3.DL5"), so that each
// rotation slot has an object of its own.
std::string S3ObjectKey(const TGBAKTask& task, const std::string& backupFile);

// Uploads the run's current backup file (ctx.FinalFileName) to the task's S3 bucket under S3ObjectKey. A failed
// upload is recorded as an error of the run ("S3 transfer: <code>: <message>"), which then goes on; the object
// the bucket held under that key stays as it was.
void UploadBackupToS3(RunContext& ctx, const S3UploadLimits& limits = {});
