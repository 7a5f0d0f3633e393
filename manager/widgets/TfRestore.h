#pragma once

#include "model/RestoreJob.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// "Restore...": the selected task's backups, the database to restore into (a new file beside the original by
// default; replacing an existing database needs the Replace box and a second confirmation), the restore on a
// worker with a progress bar and Cancel, and its result with the log.
class TfRestore : public QDialog {
    Q_OBJECT
public:
    struct Setup {
        int taskNumber = 0;
        TGBAKTask task;
        SchedulerOptions options;
        std::string statusPath;
        std::string logFile;
        QDate today;
    };

    TfRestore(QWidget* parent, Setup setup);
    ~TfRestore() override;

    const std::vector<BackupFile>& backups() const { return m_backups; }
    RestoreJob& job() { return m_job; }

protected:
    void reject() override;

private:
    void startRestore();
    void showProgress(int percent, const QString& line);
    void showResult(RestoreResult result, const QString& text);
    void showLog();
    void setWorking(bool working);

    Setup m_setup;
    std::vector<BackupFile> m_backups;
    RestoreJob m_job;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_target = nullptr;
    QPushButton* m_original = nullptr;
    QCheckBox* m_replace = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_log = nullptr;
    QPushButton* m_close = nullptr;
};
