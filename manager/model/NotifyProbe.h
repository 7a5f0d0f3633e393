#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <string>
#include <utility>

// "Send test" beside a task's ping URL or webhook URL: one request as a run sends it, made on a thread of Qt's pool
// so the window stays responsive through the request's bound, its outcome reported through finished as the text to
// show, with the URL's credentials masked.
class NotifyProbe : public QObject {
    Q_OBJECT
public:
    // Ping: a POST to the URL as a success ping goes, with a body saying it is a test. Webhook: the task's status
    // object, as the run's end posts it.
    enum class Kind { Ping, Webhook };

    explicit NotifyProbe(Kind kind, QObject* parent = nullptr);

    // Whether a URL as typed can be sent a test: one that starts with http:// or https://.
    static bool canSend(const QString& url);
    // Starts one send to the task's URL of this kind, for the task as the dialog holds it (number 0: a task not
    // saved yet); false, and nothing starts, while one is running or when the URL cannot be sent a test.
    bool start(int taskNumber, const TGBAKTask& task, const SchedulerOptions& options);
    bool running() const { return m_running; }

signals:
    void finished(bool ok, const QString& message);

private:
    Kind m_kind;
    bool m_trace = false;
    QFutureWatcher<std::pair<bool, std::string>> m_watcher;
    bool m_running = false;
};

// The body of a test ping for the task of that number (0: a task not saved yet).
std::string TestPingBody(int taskNumber);
