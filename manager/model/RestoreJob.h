#pragma once

#include "core/SchedulerOptions.h"
#include "core/Task.h"
#include "engine/restore/BackupList.h"
#include "engine/restore/Restore.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The database a restore goes into unless the user says otherwise: a new file beside the original,
// "<database without its extension>_restored_<yyyy-mm-dd>.fdb" ("srv:/data/sales.fdb" -> "srv:/data/
// sales_restored_2026-12-13.fdb").
std::string DefaultRestoreTarget(const std::string& database, const QDate& date);

// Whether restoring into target replaces a database: a file that exists, or a database on a server.
bool RestoreReplaces(const std::string& target);

// One restore of a task's backup, run on a thread of its own; its progress and end are reported on the thread
// that owns the object. The end is recorded in the status file as the task's last restore.
class RestoreJob : public QObject {
    Q_OBJECT
public:
    struct Request {
        int taskNumber = 0;
        TGBAKTask task;
        SchedulerOptions options;
        std::string backup;
        std::string target;
        bool replace = false;
        std::string statusPath; // QUORVEL.STATUS
        std::string logFile;    // gbak's output
    };

    explicit RestoreJob(QObject* parent = nullptr);
    // Stops a restore still running and waits for its end (the partial database is removed).
    ~RestoreJob() override;
    RestoreJob(const RestoreJob&) = delete;
    RestoreJob& operator=(const RestoreJob&) = delete;

    // False when a restore is already running.
    bool start(const Request& request);
    // Stops gbak; the job then ends with RestoreResult::Stopped.
    void cancel();
    bool running() const { return m_running; }

signals:
    // Percent of the backup gbak has read, and gbak's newest line (empty when none came).
    void progress(int percent, const QString& line);
    // The outcome: what was done, or why it failed.
    void finished(RestoreResult result, const QString& text);

private:
    void join();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
};
