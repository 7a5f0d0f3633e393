#include "HostKeyProbe.h"

#include "engine/run/FtpStep.h"

#include <QtConcurrent/QtConcurrentRun>

HostKeyProbe::HostKeyProbe(QObject* parent) : QObject(parent) {
    // The watcher lives in the window's thread: the probe's end reaches it as a queued signal.
    connect(&m_watcher, &QFutureWatcher<std::pair<bool, std::string>>::finished, this, [this] {
        m_running = false;
        const auto [ok, text] = m_watcher.result();
        emit finished(ok, QString::fromStdString(text));
    });
}

bool HostKeyProbe::start(const TGBAKTask& task, const SchedulerOptions& options) {
    if (m_running)
        return false;
    m_running = true;
    m_watcher.setFuture(QtConcurrent::run([task, options] {
        const Result<std::string> key = FetchSftpHostKey(task, options);
        return key ? std::pair{true, *key} : std::pair{false, key.error()};
    }));
    return true;
}
