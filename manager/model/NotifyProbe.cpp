/*
 * Sends one test ping or webhook on a pool thread and turns the HTTP outcome into the text to
 * show. start() stores the trace flag and sets the future; the watcher's finished handler clears
 * the running flag, traces the text and emits it.
 */
#include "NotifyProbe.h"

#include "core/Trace.h"
#include "engine/net/HttpRequest.h"
#include "engine/run/NotifyStep.h"

#include <QtConcurrent/QtConcurrentRun>

#include <tuple>

namespace {

using Outcome = std::pair<bool, std::string>;

Outcome send(HttpRequest request, const std::string& what) {
    const std::string shown = MaskUrlCredentials(request.url);
    const auto& curl = CurlLibrary::get();
    // Without the loaded curl library nothing is sent, and its error becomes the outcome.
    if (!curl)
        return {false, "The " + what + " to " + shown + " was not sent: " + curl.error()};
    const HttpResult result = SendHttpRequest(**curl, request);
    if (result.ok)
        return {true, "The " + what + " was sent to " + shown + "."};
    // libcurl's error text names the host, not the URL; masked all the same, as nothing here may show a password.
    return {false, "The " + what + " to " + shown + " failed after " + std::to_string(result.attemptsMade) +
                       " attempt(s): " + MaskUrlCredentialsInText(result.error) + "."};
}

} // namespace

NotifyProbe::NotifyProbe(Kind kind, QObject* parent) : QObject(parent), m_kind(kind) {
    // The watcher lives in the window's thread: the send's end reaches it as a queued signal.
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, [this] {
        // Cleared before the signal, so a slot may start the next test at once.
        m_running = false;
        const auto [ok, text] = m_watcher.result();
        std::ignore = WriteTrace(m_trace, text);
        emit finished(ok, QString::fromStdString(text));
    });
}

bool NotifyProbe::canSend(const QString& url) {
    return IsHttpUrl(url.toStdString());
}

bool NotifyProbe::start(int taskNumber, const TGBAKTask& task, const SchedulerOptions& options) {
    const bool ping = m_kind == Kind::Ping;
    const std::string& url = ping ? task.PingURL : task.WebhookURL;
    if (m_running || !IsHttpUrl(url))
        return false;
    m_running = true;
    // Kept for the outcome's trace, written on the window's thread after the send.
    m_trace = options.Trace;
    const std::string what = ping ? "test ping" : "test webhook";
    std::ignore = WriteTrace(m_trace, "Trying to send a " + what + " to " + MaskUrlCredentials(url) + ".");
    // The task and options are copied into the job, so later edits in the dialog do not reach the
    // send.
    m_watcher.setFuture(QtConcurrent::run([ping, what, taskNumber, task, options] {
        if (!ping)
            return send(WebhookRequest(options, taskNumber, task), what);
        HttpRequest request = NotifyRequest(options, task.PingURL);
        // The ping request is built as a run's, then given the test body and sent as a POST.
        request.body = TestPingBody(taskNumber);
        request.post = true;
        return send(std::move(request), what);
    }));
    return true;
}

std::string TestPingBody(int taskNumber) {
    // Any number not above 0 is named a new task.
    return "Quorvel: test ping from the manager for " +
           (taskNumber > 0 ? "task #" + std::to_string(taskNumber) : std::string("a new task"));
}
