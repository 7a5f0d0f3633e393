/*
 * Shows a dialog that restores one backup of a task. It lists the backups from ListBackups and
 * proposes a target database from DefaultRestoreTarget. startRestore checks the chosen backup and
 * target and asks for confirmation when RestoreReplaces says the target would be replaced. It then
 * fills a RestoreJob::Request and starts m_job. The job's progress and finished signals drive
 * showProgress and showResult, and setWorking locks the controls for the whole run. reject keeps
 * the dialog open while the job runs.
 */
#include "TfRestore.h"

#include "Messages.h"
#include "TfLogView.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Uses SI units (powers of 1000) with one decimal, so 1,500,000 bytes shows as "1.5 MB".
QString sizeText(uint64_t bytes) {
    return QLocale::system().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

// Sets the object name, which finds the control by name, and the accessible name, which screen
// readers speak. It returns the control so that creating and naming fit in one expression.
template <typename Control> Control* named(Control* control, const char* name, const QString& spoken) {
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(spoken);
    return control;
}

} // namespace

TfRestore::TfRestore(QWidget* parent, Setup setup) : QDialog(parent), m_setup(std::move(setup)) {
    setObjectName(QStringLiteral("TfRestore"));
    setWindowTitle(QStringLiteral("Restore task #%1").arg(m_setup.taskNumber));
    setAccessibleName(windowTitle());
    resize(720, 420);
    // Filled before the list is built. Row i of the list is m_backups[i], and startRestore relies
    // on that match.
    m_backups = ListBackups(m_setup.task, m_setup.taskNumber);

    auto* layout = new QVBoxLayout(this);
    auto* backupsLabel =
        new QLabel(QStringLiteral("&Backups of %1:").arg(QString::fromStdString(m_setup.task.Database)), this);
    layout->addWidget(backupsLabel);
    m_list = named(new QTreeWidget(this), "lstBackups", QStringLiteral("Backups"));
    backupsLabel->setBuddy(m_list);
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Size"), QStringLiteral("Slot"),
                             QStringLiteral("Where"), QStringLiteral("File")});
    // Rows are added in m_backups order and sorting is never switched on, so the row index stays
    // the backup index.
    for (const BackupFile& backup : m_backups) {
        // The modification time is cut to whole seconds since the epoch, because QDateTime is
        // built from seconds here.
        const QDateTime time = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(backup.modified.time_since_epoch()).count());
        auto* item = new QTreeWidgetItem(m_list, {QLocale::system().toString(time, QLocale::ShortFormat),
                                                  sizeText(backup.size), QString::fromStdString(backup.slot),
                                                  QString::fromLatin1(PlaceText(backup.place)),
                                                  QString::fromStdString(backup.path)});
        // Column 1 is Size; right alignment lines up the numbers.
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Only the first four columns (Time, Size, Slot, Where) get fixed widths. File keeps its
    // default width.
    const int widths[] = {170, 80, 110, 60};
    for (int column = 0; column < 4; ++column)
        m_list->setColumnWidth(column, widths[column]);
    // Preselects the first row so that Restore works at once. With no backups nothing is selected,
    // and Restore is disabled below.
    if (!m_backups.empty())
        m_list->setCurrentItem(m_list->topLevelItem(0));
    layout->addWidget(m_list, 1);

    auto* targetRow = new QHBoxLayout;
    auto* targetLabel = new QLabel(QStringLiteral("Restore &into:"), this);
    m_target = named(new QLineEdit(this), "edtTarget", QStringLiteral("Restore into"));
    // The proposal depends on Setup::today, not on the clock, so it stays the same for the life of
    // the dialog.
    m_target->setText(QString::fromStdString(DefaultRestoreTarget(m_setup.task.Database, m_setup.today)));
    targetLabel->setBuddy(m_target);
    m_original = named(new QPushButton(QStringLiteral("&Original database"), this), "btnOriginal",
                       QStringLiteral("Original database"));
    m_original->setToolTip(QStringLiteral("Restore over the task's own database (needs Replace)."));
    targetRow->addWidget(targetLabel);
    targetRow->addWidget(m_target, 1);
    targetRow->addWidget(m_original);
    layout->addLayout(targetRow);
    m_replace = named(new QCheckBox(QStringLiteral("&Replace an existing database (only when nobody uses it)"), this),
                      "chkReplace", QStringLiteral("Replace an existing database"));
    layout->addWidget(m_replace);

    m_progress = named(new QProgressBar(this), "pbrRestore", QStringLiteral("Restore progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_state = named(new QLabel(this), "lblState", QStringLiteral("Restore state"));
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_state->setText(
        m_backups.empty()
            ? QStringLiteral("Task #%1 has no backups in its local or mirror folder.").arg(m_setup.taskNumber)
            : QStringLiteral("Choose a backup and the database to restore it into."));
    layout->addWidget(m_state);

    auto* buttons = new QHBoxLayout;
    m_restore = named(new QPushButton(QStringLiteral("Re&store"), this), "btnRestore", QStringLiteral("Restore"));
    m_cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel", QStringLiteral("Cancel"));
    m_log = named(new QPushButton(QStringLiteral("Show &log"), this), "btnShowLog", QStringLiteral("Show log"));
    m_close = named(new QPushButton(QStringLiteral("&Close"), this), "btnClose", QStringLiteral("Close"));
    buttons->addStretch(1);
    for (QPushButton* button : {m_restore, m_cancel, m_log, m_close})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    m_restore->setDefault(true);
    m_restore->setEnabled(!m_backups.empty());
    m_cancel->setEnabled(false);
    m_log->setEnabled(false);

    // Only fills in the task's own database path. Replacing it still needs the Replace box and the
    // confirmation in startRestore.
    connect(m_original, &QPushButton::clicked, this,
            [this] { m_target->setText(QString::fromStdString(m_setup.task.Database)); });
    connect(m_restore, &QPushButton::clicked, this, &TfRestore::startRestore);
    // Cancel disables itself before asking the job to stop, so a second click cannot repeat the
    // request. With Cancel off, showProgress no longer overwrites "Stopping gbak...". The controls
    // stay locked until finished arrives and showResult calls setWorking(false).
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_state->setText(QStringLiteral("Stopping gbak..."));
        m_cancel->setEnabled(false);
        m_job.cancel();
    });
    connect(m_log, &QPushButton::clicked, this, &TfRestore::showLog);
    connect(m_close, &QPushButton::clicked, this, &TfRestore::reject);
    connect(&m_job, &RestoreJob::progress, this, &TfRestore::showProgress);
    connect(&m_job, &RestoreJob::finished, this, &TfRestore::showResult);
}

TfRestore::~TfRestore() = default;

// The Close button and Esc both end up here. While the job runs the call is ignored, so the dialog
// cannot go away under a running gbak.
void TfRestore::reject() {
    // The dialog stays while gbak runs: Cancel stops it first.
    if (m_job.running())
        return;
    QDialog::reject();
}

void TfRestore::startRestore() {
    QTreeWidgetItem* item = m_list->currentItem();
    if (item == nullptr) {
        Messages::information(this, QStringLiteral("Select the backup to restore."));
        return;
    }
    // The row index of the selected item is the index into m_backups, because the rows were added
    // in that order.
    const std::string backup = m_backups.at(static_cast<size_t>(m_list->indexOfTopLevelItem(item))).path;
    // Surrounding spaces are not part of the path, and a target of only spaces counts as empty.
    const std::string target = m_target->text().trimmed().toStdString();
    if (target.empty()) {
        Messages::information(this, QStringLiteral("Enter the database to restore into."));
        return;
    }
    const bool replaces = RestoreReplaces(target);
    // Example: if the target already exists and Replace is not ticked, the user is told to tick it
    // and nothing starts. If Replace is ticked but the target is new, no replacement happens and
    // no question is asked.
    if (replaces && !m_replace->isChecked()) {
        Messages::information(this, QStringLiteral("%1 exists (or is a database on a server). Tick \"Replace an "
                                                   "existing database\" to replace it.")
                                        .arg(QString::fromStdString(target)));
        return;
    }
    if (replaces) {
        // Plain string comparison: another spelling of the same path gets the wording "the
        // database".
        const bool original = target == m_setup.task.Database;
        const QString question =
            QStringLiteral("Replace %1 %2 with the backup %3?\n\nThe database is replaced only when nobody uses it; "
                           "everything written to it since the backup is lost.")
                .arg(original ? QStringLiteral("the original database") : QStringLiteral("the database"),
                     QString::fromStdString(target), QString::fromStdString(backup));
        if (!Messages::confirm(this, question))
            return;
    }
    RestoreJob::Request request;
    request.taskNumber = m_setup.taskNumber;
    request.task = m_setup.task;
    request.options = m_setup.options;
    request.backup = backup;
    request.target = target;
    // Taken from RestoreReplaces, not from the checkbox. A ticked box with a new target therefore
    // does not ask the job to replace anything.
    request.replace = replaces;
    request.statusPath = m_setup.statusPath;
    request.logFile = m_setup.logFile;
    // When the job does not start, the controls stay enabled and the previous state text remains.
    if (!m_job.start(request))
        return;
    m_progress->setValue(0);
    m_state->setText(
        QStringLiteral("Restoring %1 into %2...").arg(QString::fromStdString(backup), QString::fromStdString(target)));
    setWorking(true);
}

// The same controls are switched off while working and Cancel is switched the other way. m_log
// comes back on here, and showResult then resets it from whether the log file exists, so those two
// steps must run in that order.
void TfRestore::setWorking(bool working) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_list, m_target, m_original, m_replace, m_restore, m_close, m_log})
        control->setEnabled(!working);
    m_cancel->setEnabled(working);
}

void TfRestore::showProgress(int percent, const QString& line) {
    m_progress->setValue(percent);
    // Lines are shown only while Cancel is enabled. After Cancel is clicked, or once the run has
    // ended, later lines no longer replace the state text.
    if (!line.isEmpty() && m_cancel->isEnabled())
        m_state->setText(line);
}

void TfRestore::showResult(RestoreResult result, const QString& text) {
    // Unlocks first, so that the log button state set below is the final one.
    setWorking(false);
    if (result == RestoreResult::Restored)
        m_progress->setValue(100);
    // The text gets a prefix by outcome. For example, a Stopped result with text "x" shows
    // "Stopped. x"; any result other than Restored or Stopped shows "Restore failed: x".
    m_state->setText(result == RestoreResult::Restored  ? text
                     : result == RestoreResult::Stopped ? QStringLiteral("Stopped. ") + text
                                                        : QStringLiteral("Restore failed: ") + text);
    // The log can be opened only when the log file exists after the run.
    m_log->setEnabled(QFileInfo::exists(QString::fromStdString(m_setup.logFile)));
}

void TfRestore::showLog() {
    // Each click opens a new viewer owned by this dialog. A viewer that fails to load is deleted
    // at once.
    auto* viewer = new TfLogView(this);
    viewer->setWindowTitle(QString::fromStdString(m_setup.logFile));
    if (!viewer->load(QString::fromStdString(m_setup.logFile))) {
        delete viewer;
        Messages::error(this, QStringLiteral("Error reading the restore log."));
        return;
    }
    viewer->showNormal();
    viewer->raise();
}
