/*
 * Runs one restore on a worker thread and relays its progress and end to the owner's thread
 * through queued calls. m_stop is the shared stop request, while m_running is only touched on the
 * owner's thread.
 */
#include "RestoreJob.h"

#include "engine/restore/TaskRestore.h"

std::string DefaultRestoreTarget(const std::string& database, const QDate& date) {
    const size_t separator = database.find_last_of("/\\:");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = database.rfind('.');
    // A dot inside a folder name is no extension: in "/db.v1/sales" the last dot is at 3, before
    // the name at 7, so the whole path stays the stem.
    const std::string stem = dot == std::string::npos || dot < nameStart ? database : database.substr(0, dot);
    return stem + "_restored_" + date.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + ".fdb";
}

bool RestoreReplaces(const std::string& target) {
    return IsServerTarget(target) || ::access(target.c_str(), F_OK) == 0;
}

RestoreJob::RestoreJob(QObject* parent) : QObject(parent) {}

RestoreJob::~RestoreJob() {
    m_stop = true;
    join();
}

void RestoreJob::join() {
    if (m_thread.joinable())
        m_thread.join();
}

bool RestoreJob::start(const Request& request) {
    if (m_running)
        return false;
    // The previous thread may still be ending after its queued end cleared m_running, so it is
    // joined before m_thread is reused.
    join();
    m_stop = false;
    m_running = true;
    const RestoreRequest restore = TaskRestoreRequest(request.task, request.options, request.backup, request.target,
                                                      request.replace, request.logFile);
    const bool trace = request.options.Trace;
    NoteRestoreStart(trace, request.taskNumber, restore);

    m_thread = std::thread([this, restore, request, trace] {
        int lastPercent = -1;
        const RestoreOutcome outcome = RestoreDatabase(restore, m_stop, [&](const RestoreProgress& progress) {
            // Example: 512 of 2048 bytes read gives 25; a total of 0 gives 0.
            const int percent =
                progress.totalBytes ? static_cast<int>(100 * progress.bytesRead / progress.totalBytes) : 0;
            // Reports that neither change the percent nor bring a gbak line are dropped, so the
            // owner's event queue is not flooded.
            if (percent == lastPercent && progress.lines.empty())
                return;
            lastPercent = percent;
            const QString line = progress.lines.empty() ? QString() : QString::fromStdString(progress.lines.back());
            QMetaObject::invokeMethod(
                this, [this, percent, line] { emit this->progress(percent, line); }, Qt::QueuedConnection);
        });
        NoteRestoreEnd(trace, request.statusPath, request.taskNumber, request.target, outcome);
        const std::string text = outcome.result == RestoreResult::Restored ? outcome.summary : outcome.detail;
        const RestoreResult ended = outcome.result;
        QMetaObject::invokeMethod(
            this,
            [this, ended, text = QString::fromStdString(text)] {
                // m_running clears here on the owner's thread, just before finished, so running()
                // stays true until the end is emitted.
                m_running = false;
                emit finished(ended, text);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void RestoreJob::cancel() {
    m_stop = true;
}
