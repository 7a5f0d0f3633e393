#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"
#include "engine/net/HttpRequest.h"

#include <string>

struct RunContext;

// The dead-man's switch of a task (TGBAKTask::PingURL): the URL + "/start" when the backup starts, the URL on
// success and the URL + "/fail" on errors or a stop, the last lines of the run log as the body of the end
// request. Each ping is bounded (PingBound, a few attempts within it); one that fails is traced and appended to
// the task's error log, and never counts as an error of the run.
void PingStart(RunContext& run);

enum class PingKind { Success, Fail };
void PingEnd(RunContext& run, PingKind kind);

// The task's webhook (TGBAKTask::WebhookURL): a POST of the task's object as "/status json" lists it, read after
// the run's outcome was recorded (its last run holds the first error line), as application/json. Bounded and
// reported like a ping.
void SendWebhook(RunContext& run);

// A notification's request to url with the ways out of this machine the options give: the mail options' CA file
// for https, and the HTTP proxy when the proxy settings name one.
HttpRequest NotifyRequest(const SchedulerOptions& options, const std::string& url);

// The webhook request of the task of that number to its WebhookURL: a POST of the task's object as "/status json"
// lists it now, as application/json.
HttpRequest WebhookRequest(const SchedulerOptions& options, int taskNumber, const TGBAKTask& task);

// The most the run log's end sent with a ping holds, in bytes.
inline constexpr size_t PingBodyLimit = 10 * 1024;

// The end of the file of at most limit bytes, starting with a whole line when the file is longer; empty when
// it cannot be read.
std::string FileTail(const std::string& path, size_t limit);
