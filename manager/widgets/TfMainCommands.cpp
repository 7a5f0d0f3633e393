/*
 * Carries out the main window's task commands and the dialogs they open. A task command first
 * passes selectedTask, which turns the list's selection into a task number text or tells the user
 * why nothing happens. The command then changes the configuration through the ConfigController and
 * calls refreshTaskList to reload the list and select the affected task. In service startup it may
 * finally remind the user that the service needs a restart. Execute and Restore first check the
 * gbak folder, which can open the options dialog; that dialog commits through an OptionsCommit
 * whose hooks call back into this window and the scheduler switch.
 */
#include "TfMain.h"

#include "Artwork.h"
#include "Messages.h"
#include "OptionsCheck.h"
#include "TfAbout.h"
#include "TfInformation.h"
#include "TfLogView.h"
#include "TfOptions.h"
#include "TfProperties.h"
#include "TfRestore.h"

#include "model/OptionsCommit.h"
#include "model/RunController.h"
#include "model/SchedulerSwitch.h"
#include "model/TaskListModel.h"

#include "core/IscEnvironment.h"
#include "core/ProgramFolder.h"
#include "core/Trace.h"
#include "engine/restore/TaskRestore.h"
#include "scheduler/SchedulingPass.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <tuple>

namespace {

// Shows the busy cursor for its own lifetime, so every return path, early ones included, restores
// it. Qt stacks override cursors, so a WaitCursor nested in another, as when a command calls
// refreshTaskList, pops only its own.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

void TfMain::refreshTaskList(int number) {
    WaitCursor wait;
    m_model->reload();
    // Number 0 picks the first row; any other number is looked up only after the reload, because
    // reload rebuilds the rows.
    int row = number == 0 ? 0 : m_model->rowOfNumber(number);
    // A row outside 0..rowCount-1, which covers every row of an empty list, leaves the selection
    // as the reload left it; ClearAndSelect with Rows replaces any earlier selection by the whole
    // row.
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex index = m_list->model()->index(row, 0);
        m_list->selectionModel()->setCurrentIndex(index,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->scrollTo(index);
    }
    // Runs even when no row was selected, so the Enable and Disable items follow the reloaded list
    // where a selection remains.
    updateSelectionItems();
}

// The guards run in order (empty list, no selected row, then the number's form), and each failing
// one shows its own message and yields nothing. Only the first selected row counts.
std::optional<std::string> TfMain::selectedTask(const char* noSelection, bool allowNonCanonical) {
    if (m_model->rowCount() == 0) {
        Messages::information(this, QStringLiteral("Backup tasks list empty."));
        return std::nullopt;
    }
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        Messages::information(this, QString::fromLatin1(noSelection));
        return std::nullopt;
    }
    const std::string& number = m_model->entry(rows.first().row()).number;
    // Every caller except Delete dereferences ParseTaskNumber on the returned text; this check is
    // what makes that dereference hold.
    if (!allowNonCanonical && !ParseTaskNumber(number)) {
        Messages::error(this, QStringLiteral("Section [Task%1] has no valid task number. %2 Delete erases the section.")
                                  .arg(QString::fromStdString(number), QString::fromLatin1(TaskNumberRule)));
        return std::nullopt;
    }
    return number;
}

void TfMain::updateSelectionItems() {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // On an empty list or with nothing selected the items keep their last state.
    if (m_model->rowCount() == 0 || rows.isEmpty())
        return;
    // The menu shows only the applicable one of Enable and Disable, while both tool buttons stay
    // visible and only their enabled state changes: an enabled task gets Disable, a disabled one
    // Enable.
    const bool enabled = m_model->entry(rows.first().row()).task.Enabled;
    m_mnuBakEnable->setEnabled(!enabled);
    m_mnuBakEnable->setVisible(!enabled);
    m_cmdEnable->setEnabled(!enabled);
    m_mnuBakDisable->setEnabled(enabled);
    m_mnuBakDisable->setVisible(enabled);
    m_cmdDisable->setEnabled(enabled);
}

void TfMain::informAfterModification() {
    // The reminder appears only when the scheduler is not set to Application startup and the
    // reminder option is on.
    if (applicationMode() || !m_config.options().InfoRefresh)
        return;
    TfInformation::show(this,
                        QStringLiteral("After any tasks modifications, you need to update the scheduler service "
                                       "with a manual restart."),
                        m_config.options().InfoRefresh);
}

void TfMain::commandNew() {
    showProperties(true, 0);
}

void TfMain::commandProperties() {
    const std::optional<std::string> number = selectedTask("Select backup task to edit properties.");
    // selectedTask has already turned away malformed numbers, so the parse result is present here.
    if (number)
        showProperties(false, *ParseTaskNumber(*number));
}

void TfMain::showProperties(bool newTask, int number) {
    PropertiesSetup setup{m_setup.interbaseIni, m_setup.databasesConf, m_config.isc().user, m_config.isc().password};
    TfProperties dialog(this, m_config, std::move(setup), newTask, number);
    // Each save reloads the list and selects the saved task while the modal dialog is still open.
    connect(&dialog, &TfProperties::saved, this, &TfMain::refreshTaskList);
    dialog.exec();
}

void TfMain::commandDelete() {
    // A section whose number is no task number can be erased too, by its exact name.
    const std::optional<std::string> number = selectedTask("Select backup task to delete.", true);
    if (!number)
        return;
    if (!Messages::confirm(
            this, QStringLiteral("Are you sure to delete backup task #%1 ?").arg(QString::fromStdString(*number))))
        return;
    {
        WaitCursor wait;
        // A failed delete leaves the list untouched; the wait cursor ends with this block, so the
        // reminder after it shows with the normal cursor.
        if (!m_config.deleteTask(*number))
            return;
        // The deleted row is gone, so the first row is selected.
        refreshTaskList(0);
    }
    informAfterModification();
}

void TfMain::commandCopy() {
    const std::optional<std::string> number = selectedTask("Select backup task to copy.");
    if (!number)
        return;
    if (!Messages::confirm(
            this,
            QStringLiteral("Are you sure to create a copy of backup task #%1 ?").arg(QString::fromStdString(*number))))
        return;
    {
        WaitCursor wait;
        // copyTask writes the new task's number into copy, which refreshTaskList then selects.
        int32_t copy = 0;
        if (!m_config.copyTask(*number, copy))
            return;
        refreshTaskList(copy);
    }
    informAfterModification();
}

void TfMain::commandToggle() {
    const std::optional<std::string> number = selectedTask("Select backup task to enable/disable.");
    if (!number)
        return;
    {
        WaitCursor wait;
        if (!m_config.toggleTask(*number))
            return;
        // The toggled task keeps its number, so it is selected again and updateSelectionItems
        // swaps Enable and Disable.
        refreshTaskList(*ParseTaskNumber(*number));
    }
    informAfterModification();
}

void TfMain::commandExecute() {
    const std::optional<std::string> number = selectedTask("Select backup task to execute.");
    if (!number)
        return;
    if (!Messages::confirm(this, QStringLiteral("Are you sure to execute backup task now ?")))
        return;
    // The check comes after the confirmation; when gbak is missing it can open the options dialog,
    // and no run starts.
    if (!checkSchedulerOptions())
        return;
    const TGBAKTask* task = m_config.findTask(*number);
    if (!task)
        return;
    std::ignore =
        WriteTrace(m_config.options().Trace, "Trying to execute task #" + *number + " with Execute Now command.");
    m_runs->start(false, *ParseTaskNumber(*number), *task, m_config.options(), m_config.tasks());
}

void TfMain::commandLogFile() {
    const std::optional<std::string> number = selectedTask("Select backup task to view last log file.");
    if (!number)
        return;
    if (!showLastLog(*ParseTaskNumber(*number)))
        Messages::error(this, QStringLiteral("Error reading log file (or logging not active)."));
}

void TfMain::commandRestore() {
    const std::optional<std::string> selected = selectedTask("Select backup task to restore.");
    if (!selected)
        return;
    const int number = *ParseTaskNumber(*selected);
    const TGBAKTask* task = m_config.findTask(*selected);
    if (!task)
        return;
    // Device backups are turned away before the gbak check, so the user is not sent to the options
    // for a task that has nothing to restore.
    if (!task->File) {
        Messages::information(this, QStringLiteral("Task #%1 backs up to a device: there are no backup files to "
                                                   "restore.")
                                        .arg(number));
        return;
    }
    if (!checkSchedulerOptions())
        return;
    TfRestore dialog(
        this, {number, *task, m_config.options(), runStatusPath(), RestoreLogPath(number), QDate::currentDate()});
    dialog.exec();
}

// Returns false when the task is unknown, has no log file name, or its file is missing or cannot
// be loaded; callers show the error.
bool TfMain::showLastLog(int number) {
    WaitCursor wait;
    const TGBAKTask* task = m_config.findTask(std::to_string(number));
    if (!task || task->LogFileName.empty())
        return false;
    const QString file = QString::fromStdString(task->LogFileName);
    if (!QFileInfo(file).isFile())
        return false;
    TfLogView* viewer = nullptr;
    // A viewer already open on the same file, found by its window title, is reloaded and brought
    // forward instead of opening a second one; viewers that were closed and deleted read as null
    // through QPointer.
    for (const QPointer<TfLogView>& open : m_viewers) {
        if (open && open->windowTitle() == file)
            viewer = open;
    }
    const bool trace = m_config.options().Trace;
    if (!viewer) {
        viewer = new TfLogView(this);
        viewer->setWindowTitle(file);
        // Deleted viewers are pruned from the list only here, when a new one is added.
        std::erase_if(m_viewers, [](const QPointer<TfLogView>& open) { return open.isNull(); });
        m_viewers.emplace_back(viewer);
    }
    std::ignore = WriteTrace(trace, "Trying to read logfile.");
    if (!viewer->load(file))
        return false;
    std::ignore = WriteTrace(trace, "Logfile read.");
    // showNormal restores a minimised viewer before it is raised and activated.
    viewer->showNormal();
    viewer->raise();
    viewer->activateWindow();
    return true;
}

bool TfMain::checkSchedulerOptions() {
    // The callback lets the check open the options dialog so the user can set the gbak folder
    // there.
    return CheckSchedulerOptions(this, m_config.options(), [this] { showOptions(); });
}

void TfMain::showOptions() {
    // The commit, its hooks and the dialog are locals that the lambdas capture by reference, which
    // holds because exec blocks until the dialog closes.
    OptionsCommit::Setup places;
    places.servicesAvailable = m_session->service().available();
    places.isNetworkFolder = m_setup.isNetworkFolder;
    // An empty managerPath in the setup stands for this program's own executable.
    places.managerPath =
        m_setup.managerPath.empty() ? QCoreApplication::applicationFilePath().toStdString() : m_setup.managerPath;
    places.autostartFolder = m_setup.autostartFolder;
    const OptionsForm shown = FormFromOptions(m_config.options(), places.servicesAvailable);
    TfOptions dialog(this, shown);
    OptionsCommit::Hooks hooks;
    hooks.error = [&dialog](const QString& text) { Messages::error(&dialog, text); };
    hooks.information = [&dialog](const QString& text) { Messages::information(&dialog, text); };
    // whenSettled runs the continuation once the scheduler switch has settled, so the commit goes
    // on only after the start or stop is done.
    hooks.switchScheduler = [this](bool forceStop, bool service, std::function<void()> then) {
        switchScheduler(forceStop, service, false);
        m_switch->whenSettled(this, std::move(then));
    };
    hooks.schedulerRunning = [this] { return m_switch->running(); };
    hooks.showMainWindow = [this] { showMainWindow(); };
    hooks.showTrayIcon = [this](bool visible) { m_tray->setVisible(visible); };
    hooks.remind = [this, &dialog](const QString& text) {
        TfInformation::show(&dialog, text, m_config.options().InfoRefresh);
    };
    OptionsCommit commit(m_config, m_session->installer(), std::move(places), std::move(hooks));
    // The startup choice shown at opening is captured so the commit can compare it with the one
    // submitted.
    dialog.setCommit([&commit, startupAtOpen = shown.startup](OptionsForm& form, TfOptions::Done done) {
        commit.commit(form, startupAtOpen, std::move(done));
    });
    dialog.exec();
    // The options may have changed the startup mode or the tray, which decide whether Shutdown is
    // offered.
    updateShutdownItem();
}

void TfMain::commandStartStop() {
    // The service flag is set whenever startup is anything other than Application mode.
    switchScheduler(false, !applicationMode(), false);
}

void TfMain::commandOptions() {
    showOptions();
}

void TfMain::commandHelp() {
    const QString document = QString::fromStdString(programFile("help/index.html"));
    // A missing help file or a failed hand-over to the desktop's handler shows the path in the
    // error.
    if (!QFileInfo(document).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        Messages::error(this, QStringLiteral("Cannot open the help document %1.").arg(document));
}

void TfMain::commandAbout() {
    TfAbout about(this);
    CentreOnScreen(&about);
    about.exec();
}
