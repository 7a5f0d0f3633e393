#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <string>
#include <utility>

// "Get fingerprint": learns the host key of the task's SFTP server on a thread of Qt's pool (the window stays
// responsive meanwhile) and reports it through finished, for the user to confirm before it is pinned.
class HostKeyProbe : public QObject {
    Q_OBJECT
public:
    explicit HostKeyProbe(QObject* parent = nullptr);

    // Starts one probe; false (and nothing starts) while one is running.
    bool start(const TGBAKTask& task, const SchedulerOptions& options);
    bool running() const { return m_running; }

signals:
    // ok: text is the fingerprint ("SHA256:..."); otherwise why there is none.
    void finished(bool ok, const QString& text);

private:
    QFutureWatcher<std::pair<bool, std::string>> m_watcher;
    bool m_running = false;
};
