/*
 * Sends a task's start and end pings and its webhook over HTTP. NotifyRequest builds each request
 * with the options' CA file and proxy. send then masks URL credentials in everything it traces and
 * turns any failure into a trace line and an error-log line, never a run error. The end ping posts
 * the run log's tail, or the run's error lines, cut to PingBodyLimit at a line start. The webhook
 * posts the task's status as evaluated from the run status file at the moment it is sent.
 */
#include "NotifyStep.h"

#include "RunBackup.h"
#include "RunContext.h"
#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/Trace.h"
#include "engine/net/HttpRequest.h"
#include "platform/ReadAt.h"
#include "platform/UniqueFd.h"
#include "scheduler/TaskStatus.h"
#include "scheduler/TaskStatusJson.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The URL + suffix, the suffix put before a query or fragment ("https://host/ping/id?x=1" + "/start" gives
// "https://host/ping/id/start?x=1").
std::string withSuffix(const std::string& url, const std::string& suffix) {
    const size_t scheme = url.find("://");
    // The search for "?" or "#" starts after "://" when there is one, so only a query or fragment
    // of the URL splits it.
    const size_t query = url.find_first_of("?#", scheme == std::string::npos ? 0 : scheme + 3);
    std::string base = query == std::string::npos ? url : url.substr(0, query);
    const std::string rest = query == std::string::npos ? std::string() : url.substr(query);
    while (!base.empty() && base.back() == '/' && suffix.starts_with("/"))
        base.pop_back();
    return base + suffix + rest;
}

// What a failed notification leaves: a trace line and a line in the error log, not an error of the run.
void noteFailure(const RunContext& run, const std::string& message) {
    run.Trace(message);
    AppendErrorLog(run, FormatDateTime(appClock().now()) + " -> " + message);
}

void send(RunContext& run, const std::string& what, HttpRequest request) {
    // Only this masked form reaches the trace and the error log; the request itself keeps the real
    // URL.
    const std::string shown = MaskUrlCredentials(request.url);
    run.Trace("Trying to send the " + what + " to " + shown + ".");
    const auto& curl = CurlLibrary::get();
    // Without the HTTP library nothing is sent, and this is reported in the same way as a failed
    // request.
    if (!curl) {
        noteFailure(run, "Notify step: The " + what + " to " + shown + " was not sent: " + curl.error());
        return;
    }
    const HttpResult result = SendHttpRequest(**curl, request);
    if (result.ok) {
        run.Trace("The " + what + " was sent.");
        return;
    }
    noteFailure(run, "Notify step: The " + what + " to " + shown + " failed after " +
                         std::to_string(result.attemptsMade) + " attempt(s): " + result.error +
                         ". The backup is not affected.");
}

// The text's last whole lines within the limit.
std::string lastLines(const std::string& text, size_t limit) {
    if (text.size() <= limit)
        return text;
    // The cut starts after the first newline at or beyond size - limit - 1, so at most limit bytes
    // remain. For a 12000-byte text and a 10240 limit, the search starts at 1759. When no newline
    // is found, the result is empty.
    const size_t lineEnd = text.find('\n', text.size() - limit - 1);
    return lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
}

// The run log's last lines; without a run log, the run's error lines. Credentials of URLs in them (a mirror or
// upload target a step logged) are masked before the text leaves the machine, and before it is cut, so a cut
// never separates a password from its "://".
std::string pingBody(const RunContext& run) {
    if (run.Task.LogFile && !run.Task.LogFileName.empty())
        if (std::string tail = FileTail(run.Task.LogFileName, PingBodyLimit); !tail.empty())
            return lastLines(MaskUrlCredentialsInText(tail), PingBodyLimit);
    std::string text;
    for (const std::string& line : run.RunErrors)
        text += line + "\n";
    return lastLines(MaskUrlCredentialsInText(text), PingBodyLimit);
}

} // namespace

HttpRequest NotifyRequest(const SchedulerOptions& options, const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.extraCaFile = options.MailCAFile;
    // Any other proxy type, or one without a host, sends the request directly.
    if (options.ProxyType == static_cast<int32_t>(ProxyKind::HttpProxyWithFtp) && !options.ProxyHost.empty()) {
        request.proxyHost = options.ProxyHost;
        request.proxyPort = options.ProxyPort;
        request.proxyUser = options.ProxyUser;
        request.proxyPassword = options.ProxyPass;
    }
    return request;
}

HttpRequest WebhookRequest(const SchedulerOptions& options, int taskNumber, const TGBAKTask& task) {
    const RunStatusFile file(runStatusPath());
    const TaskList tasks = {TaskEntry{std::to_string(taskNumber), task}};
    // The status is evaluated for a one-entry list holding only this task, against the status file
    // as it is now.
    const std::vector<TaskStatus> status = EvaluateTasks(tasks, file, appClock().now());
    const std::map<int, RestoreStatusRecord> restores = file.readRestores();
    const auto restore = restores.find(taskNumber);
    HttpRequest request = NotifyRequest(options, task.WebhookURL);
    // The restore record is passed only when the status file holds one for this task number;
    // otherwise it is null.
    request.body = TaskStatusJson(status.front(), restore == restores.end() ? nullptr : &restore->second);
    request.contentType = "application/json";
    request.post = true;
    return request;
}

std::string FileTail(const std::string& path, size_t limit) {
    // O_NONBLOCK keeps a FIFO in the log's place from blocking the open; S_ISREG then rejects
    // anything that is not a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const off_t size = st.st_size;
    // For a 15000-byte file and a 10240 limit, reading starts at 4760; a file within the limit is
    // read from 0.
    const off_t start = size > static_cast<off_t>(limit) ? size - static_cast<off_t>(limit) : 0;
    std::string text(static_cast<size_t>(size - start), '\0');
    // A short or failed read shrinks the text to the bytes actually read.
    text.resize(ReadAt(fd.get(), text.data(), text.size(), static_cast<uint64_t>(start)).bytes);
    if (start > 0) {
        const size_t lineStart = text.find('\n');
        text = lineStart == std::string::npos ? std::string() : text.substr(lineStart + 1);
    }
    return text;
}

void PingStart(RunContext& run) {
    if (run.Task.PingURL.empty())
        return;
    send(run, "start ping", NotifyRequest(run.Options, withSuffix(run.Task.PingURL, "/start")));
}

void PingEnd(RunContext& run, PingKind kind) {
    if (run.Task.PingURL.empty())
        return;
    const bool success = kind == PingKind::Success;
    // Success pings the bare URL and failure pings the URL + "/fail"; both are POSTs with the log
    // tail as their body.
    HttpRequest request =
        NotifyRequest(run.Options, success ? run.Task.PingURL : withSuffix(run.Task.PingURL, "/fail"));
    request.body = pingBody(run);
    request.post = true;
    send(run, success ? "success ping" : "failure ping", std::move(request));
}

void SendWebhook(RunContext& run) {
    if (run.Task.WebhookURL.empty())
        return;
    send(run, "webhook", WebhookRequest(run.Options, run.TaskNumber, run.Task));
}
