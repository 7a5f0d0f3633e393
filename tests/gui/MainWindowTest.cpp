// The main window and the small dialogs on the offscreen platform, found through their object names and driven
// by clicks and keys.
#include "GuiFixture.h"
#include "core/RunStatusFile.h"

#include "model/RunController.h"
#include "model/SchedulerSwitch.h"
#include "model/SingleInstanceGuard.h"
#include "model/TaskListModel.h"
#include "widgets/ManagerProgram.h"
#include "widgets/TfLogView.h"
#include "widgets/TfMain.h"

#include "core/Clock.h"
#include "core/ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Every configuration the tests write starts with these options, with extra keys after them.
// Startup=0 keeps scheduling in the window, unlike the Startup=1 tests that drive the service.
std::string options(const std::string& extra = {}) {
    return "[Options]\nStartup=0\nMode=0\n" + extra;
}

// Example: task(5, "Enabled=1\n") gives "[Task5]\nDatabase=/db/t5.fdb\nEnabled=1\n". The database
// path follows the number, so tests can find it again, e.g. among gbak's arguments.
std::string task(int number, const std::string& keys) {
    return "[Task" + std::to_string(number) + "]\nDatabase=/db/t" + std::to_string(number) + ".fdb\n" + keys;
}

// The mark colours expected for good and failed runs, compared with the pixel that markColour
// samples.
const QColor RunGreen(0x2e, 0x7d, 0x32);
const QColor RunRed(0xc6, 0x28, 0x28);

// The colour in the middle of a cell's mark; invalid without a mark.
QColor markColour(const QModelIndex& index) {
    const QIcon mark = index.data(Qt::DecorationRole).value<QIcon>();
    if (mark.isNull())
        return {};
    // Sampled at the centre (8, 8) of a 16x16 pixmap. An empty icon gives an invalid QColor, which
    // equals a default {} in the row tables.
    return mark.pixmap(16, 16).toImage().pixelColor(8, 8);
}

// Puts a clock of its own in place for a scope.
struct ClockInPlace {
    // Only the clock's address is handed over, so the clock must outlive this object;
    // setAppClock(nullptr) at the end puts the program's own clock back.
    explicit ClockInPlace(const Clock& clock) { setAppClock(&clock); }
    ~ClockInPlace() { setAppClock(nullptr); }
};

struct Window {
    // tray: whether the desktop shows a notification area; nothing: as Qt finds it.
    explicit Window(const GuiFolder& folder, std::optional<bool> tray = std::nullopt) {
        ManagerSetup setup;
        if (tray)
            setup.trayAvailable = [on = *tray] { return on; };
        setup.systemd = folder.systemd();
        // No gbak search locations: gbak is found only through GBAKFldr in the configuration,
        // which startWithMissingGbakOpensOptionsCheck depends on.
        setup.gbakLocations = {};
        // A short poll and bound keep the service tests quick. serviceBound is the time after
        // which a stop that never ends is given up, as serviceStartStopThroughMenu checks.
        setup.servicePoll = 50ms;
        setup.serviceBound = 2s;
        main = std::make_unique<TfMain>(setup);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    // A missing name is logged before nullptr is returned, so a test that then uses the control
    // shows which one was missing.
    template <typename T> T* find(const char* name) const {
        T* item = main->findChild<T*>(QString::fromLatin1(name));
        if (!item)
            qWarning("no control %s", name);
        return item;
    }
    QTreeView* list() const { return find<QTreeView>("lstMain"); }
    // Column 0 holds the task number as shown, in row order, e.g. {"10", "2", "9"}.
    QStringList numbers() const {
        QStringList all;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            all << list()->model()->index(row, 0).data().toString();
        return all;
    }
    QString selected() const {
        // Only the first selected row counts; an empty string when nothing is selected.
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data().toString();
    }
    void select(const QString& number) const {
        const QStringList all = numbers();
        // A number not in the list gives row -1 and so an invalid index.
        list()->setCurrentIndex(list()->model()->index(all.indexOf(number), 0));
    }
    // The click goes through QTest as a user's would, so a disabled button does nothing, which
    // sectionsWithoutATaskNumberAreToldAndDeletable relies on.
    void click(const char* button) const { QTest::mouseClick(find<QToolButton>(button), Qt::LeftButton); }
    void trigger(const char* action) const { find<QAction>(action)->trigger(); }
    std::unique_ptr<TfMain> main;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void controlsCaptionsAndHints();
    void everyControlHasAnAccessibleName();
    void emptyListAnswersEveryCommand();
    void listOrderAndSelection();
    void copyCreatesNextTaskAndSelectsIt();
    void enableDisableTogglesImageAndItems();
    void deleteLastTaskLeavesEmptyList();
    void serviceModeInformsAfterModification();
    void executeNowRunsSelectedTask();
    void restoreFromMenuToolbarAndContextMenu();
    void lastRunMarks();
    void logFileReusesOpenViewer();
    void closeBoxByStartupKind();
    void appearanceSavedAndRestored();
    void startWithoutTasksStaysStopped();
    void startWithMissingGbakOpensOptionsCheck();
    void serviceStartStopThroughMenu();
    void serviceStartStopLeavesTheWindowAnswering();
    void windowClosedWhileTheServiceStarts();
    void serviceFailures_data();
    void serviceFailures();
    void serviceNotInstalledAtStart();
    void secondInstanceRefused();
    void trayMenuActions();
    void trayNamesTheLatestFailure();
    void withoutATrayShutdownIsInTheBackupMenu();
    void sectionsWithoutATaskNumberAreToldAndDeletable();
    void selectionKeptAcrossReloads();
    void newAndEnabledTasksMissNothingBefore();
    void shutdownAsksAboutRunningBackups_data();
    void shutdownAsksAboutRunningBackups();
};

void MainWindowTest::init() {
    // Tests close and hide windows to the tray; without this the application would quit when its
    // last window closed.
    QApplication::setQuitOnLastWindowClosed(false);
}

void MainWindowTest::controlsCaptionsAndHints() {
    GuiFolder folder(options());
    Window window(folder);
    struct Item {
        const char* name;
        const char* caption;
        const char* hint;
    };
    // A null entry stands for a separator at that place in the menu.
    const Item backup[] = {{"mnuBakNew", "&New", "Use this command to create a new backup task."},
                           {"mnuBakProperties", "Pr&operties...", "Edit properties of current selection."},
                           {"mnuBakDelete", "Dele&te...", "Delete selected task."},
                           {nullptr, nullptr, nullptr},
                           {"Copy1", "&Copy", "Copy selected task to new task."},
                           {nullptr, nullptr, nullptr},
                           {"mnuBakDisable", "&Disable", "Disable selected task."},
                           {"mnuBakEnable", "&Enable", "Enable selected task."},
                           {"mnuBakExecute", "Exe&cute Now!", "Execute selected task."},
                           {nullptr, nullptr, nullptr},
                           {"mnuBakLogFile", "&Log file", "Display last log file for the selected task."},
                           {"mnuBakRestore", "&Restore...", "Restore a backup of the selected task into a database."},
                           {nullptr, nullptr, nullptr},
                           {"mnuBakStart", "&Start", "Start scheduler execution."},
                           {"mnuBakStop", "Sto&p", "Stop scheduler execution."},
                           {nullptr, nullptr, nullptr},
                           {"mnuBakExit", "E&xit", "Close scheduler."},
                           // Shown only where no notification area brings the window back.
                           {"mnuBakShutDown", "Shut&down", "Shutdown scheduler."}};
    const Item view[] = {{"mnuViewToolBar", "&Toolbar", "Hide or display the toolbar."},
                         {"mnuViewStatusbar", "&Statusbar", "Hide or display the statusbar."},
                         {nullptr, nullptr, nullptr},
                         {"mnuViewOptions", "&Options...", "Customize scheduler options."}};
    const Item help[] = {{"mnuHelpTopics", "Help &Topics", "Open Help."},
                         {nullptr, nullptr, nullptr},
                         {"mnuHelpAbout", "&About...", "Display program information."}};
    const Item tray[] = {{"mnuTrayShow", "Ope&n", "Display scheduler main window."},
                         {nullptr, nullptr, nullptr},
                         {"mnuTrayStart", "&Start", "Start scheduler execution."},
                         {"mnuTrayStop", "Sto&p", "Stop scheduler execution."},
                         {nullptr, nullptr, nullptr},
                         {"mnuTrayOptions", "&Options...", "Customize scheduler options."},
                         {nullptr, nullptr, nullptr},
                         {"mnuTrayShutDown", "Shut&down", "Shutdown scheduler."}};
    // Checks the action count, then each action's separator state, object name, caption and status
    // tip in order. A QVERIFY or QCOMPARE failure here returns only from the lambda.
    auto check = [](QMenu* menu, const Item* items, size_t count) {
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(size_t(actions.size()), count);
        for (size_t i = 0; i < count; ++i) {
            QAction* action = actions[int(i)];
            if (!items[i].name) {
                QVERIFY2(action->isSeparator(), qPrintable(QStringLiteral("separator at %1").arg(i)));
                continue;
            }
            QCOMPARE(action->objectName(), QString::fromLatin1(items[i].name));
            QCOMPARE(action->text(), QString::fromLatin1(items[i].caption));
            QCOMPARE(action->statusTip(), QString::fromLatin1(items[i].hint));
        }
    };
    QMenuBar* bar = window.find<QMenuBar>("mnuMain");
    QCOMPARE(bar->actions().size(), 3);
    QCOMPARE(bar->actions()[0]->text(), QStringLiteral("&Backup"));
    QCOMPARE(bar->actions()[0]->statusTip(), QStringLiteral("Backup Menu."));
    QCOMPARE(bar->actions()[1]->text(), QStringLiteral("&View"));
    QCOMPARE(bar->actions()[2]->statusTip(), QStringLiteral("Help Menu."));
    check(bar->actions()[0]->menu(), backup, std::size(backup));
    check(bar->actions()[1]->menu(), view, std::size(view));
    check(bar->actions()[2]->menu(), help, std::size(help));
    // The tray's menu is checked the same way, although it is no child of the window.
    check(window.main->trayIcon()->contextMenu(), tray, std::size(tray));
    QCOMPARE(window.find<QAction>("mnuBakDelete")->shortcut(), QKeySequence(QKeySequence::Delete));
    QCOMPARE(window.find<QAction>("mnuHelpTopics")->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(window.find<QAction>("mnuViewToolBar")->isChecked());

    const struct {
        const char* name;
        const char* tip;
        const char* status;
        // The left edge in pixels. Buttons are 30 wide with a 10-pixel gap after Delete, Copy and
        // Execute, e.g. Copy at 68 + 30 + 10 = 108.
        int x;
    } buttons[] = {{"cmdNew", "New", "Use this command to create a new backup task.", 8},
                   {"cmdProperties", "Properties", "Edit properties of current selection.", 38},
                   {"cmdDelete", "Delete", "Delete selected task.", 68},
                   {"cmdCopy", "Copy", "Copy selected task to new task.", 108},
                   {"cmdDisable", "Disable", "Disable selected task.", 148},
                   {"cmdEnable", "Enable", "Enable selected task.", 178},
                   {"cmdExecute", "Execute", "Execute selected task.", 208},
                   {"cmdLogView", "Log file", "Display last log file for selected task.", 248},
                   {"cmdRestore", "Restore", "Restore a backup of the selected task into a database.", 278}};
    for (const auto& spec : buttons) {
        QToolButton* button = window.find<QToolButton>(spec.name);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString::fromLatin1(spec.tip));
        QCOMPARE(button->accessibleName(), QString::fromLatin1(spec.tip));
        QCOMPARE(button->statusTip(), QString::fromLatin1(spec.status));
        // Every button sits 8 pixels from the top and is 30 by 30.
        QCOMPARE(button->geometry(), QRect(spec.x, 8, 30, 30));
        QVERIFY(!button->icon().isNull());
    }
    // The status bar shows the long part of the hint of what the pointer is over.
    QTest::mouseMove(window.find<QToolButton>("cmdCopy"));
    // QTRY_ because the status tip only reaches the bar once the hover event is handled; the
    // leading space belongs to the expected message.
    QTRY_COMPARE(window.find<QStatusBar>("panStatusBar")->currentMessage(),
                 QStringLiteral(" Copy selected task to new task."));
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    QVERIFY(window.main->findChild<QTimer*>(QStringLiteral("tmrGBAK")));
    // The tool bar's height is fixed at 45 pixels.
    QVERIFY(window.find<QWidget>("panToolBar")->height() == 45);
    const QStringList columns = {"#", "Source", "Target", "Time", "Backup plan", "Logging", "E-mail"};
    for (int column = 0; column < columns.size(); ++column)
        QCOMPARE(window.list()->model()->headerData(column, Qt::Horizontal).toString(), columns[column]);
    // New and Properties open the task properties dialog.
    QVERIFY(window.find<QToolButton>("cmdNew")->isEnabled());
    QVERIFY(window.find<QAction>("mnuBakProperties")->isEnabled());
}

void MainWindowTest::everyControlHasAnAccessibleName() {
    GuiFolder folder(options(task(1, "Enabled=1\n")));
    Window window(folder);
    QStringList checked;
    // The tray menu is not a child of the window, so it is walked as a second root.
    for (const QObject* root : {static_cast<const QObject*>(window.main.get()),
                                static_cast<const QObject*>(window.main->trayIcon()->contextMenu())}) {
        const ControlNames names = AccessibleNamesUnder(root);
        QVERIFY2(names.unnamed.isEmpty(), qPrintable(names.unnamed.join(QStringLiteral(", "))));
        checked << names.checked;
    }
    // These names must be among the checked ones, so a control the filter skipped, for example one
    // that lost its object name, fails here instead of passing unseen.
    for (const char* control : {"lstMain", "cmdNew", "cmdExecute", "mnuBakExecute", "mnuViewToolBar", "mnuHelpAbout",
                                "mnuTrayShow", "mnuTrayShutDown"})
        QVERIFY2(NamesControl(checked, QString::fromLatin1(control)), control);
}

void MainWindowTest::emptyListAnswersEveryCommand() {
    GuiFolder folder(options());
    Window window(folder);
    ModalAnswerer answers;
    for (const char* button :
         {"cmdProperties", "cmdDelete", "cmdCopy", "cmdDisable", "cmdEnable", "cmdExecute", "cmdLogView"})
        window.click(button);
    for (const char* action : {"mnuBakProperties", "mnuBakDelete", "Copy1", "mnuBakDisable", "mnuBakEnable",
                               "mnuBakExecute", "mnuBakLogFile"})
        window.trigger(action);
    // Seven buttons and seven menu actions each answer an empty list with the same box: 14 texts.
    QCOMPARE(answers.texts(), QStringList(14, QStringLiteral("Backup tasks list empty.")));
}

void MainWindowTest::listOrderAndSelection() {
    GuiFolder folder(
        options(task(2, "Time=0\nMinute=5\n") + task(10, "Time=12\nMinute=0\n") + task(9, "Time=23\nMinute=59\n")));
    Window window(folder);
    // Rows come in the text order of the task numbers, so "10" comes before "2"; the first row is
    // selected when the window opens.
    QCOMPARE(window.numbers(), QStringList({"10", "2", "9"}));
    QCOMPARE(window.selected(), QStringLiteral("10"));
    QStringList times;
    for (int row = 0; row < 3; ++row)
        times << window.list()->model()->index(row, TaskListModel::Time).data().toString();
    // Hours are shown on a 12-hour clock with a dot: Time=0 with Minute=5 gives "0.05 am", noon
    // "12.00 pm", and 23.59 "11.59 pm".
    QCOMPARE(times, QStringList({"12.00 pm", "0.05 am", "11.59 pm"}));
    // Without a selection each command names what it needs.
    window.list()->selectionModel()->clearSelection();
    ModalAnswerer answers;
    for (const char* button : {"cmdProperties", "cmdDelete", "cmdCopy", "cmdEnable", "cmdExecute", "cmdLogView"})
        window.click(button);
    QCOMPARE(answers.texts(),
             QStringList({"Select backup task to edit properties.", "Select backup task to delete.",
                          "Select backup task to copy.", "Select backup task to enable/disable.",
                          "Select backup task to execute.", "Select backup task to view last log file."}));
}

void MainWindowTest::copyCreatesNextTaskAndSelectsIt() {
    GuiFolder folder(
        options(task(1, "Enabled=1\n") + task(3, "Password64=c2VjcmV0\nTime=7\nEnabled=0\n") + task(7, "Enabled=1\n")));
    // A task 8 deleted earlier left its last run behind, and task 3 has one of its own.
    const RunStatusFile status(folder.file("QUORVEL.STATUS"));
    RunStatusRecord earlier;
    earlier.started = fromLocal(2026, 12, 1, 12, 0, 0);
    earlier.ended = earlier.started + 20s;
    earlier.result = RunResult::OK;
    // Task 8 is the number the copy will get (the highest number, 7, plus 1), so its leftover
    // record shows whether the copy clears it.
    QVERIFY(status.record(8, earlier));
    QVERIFY(status.record(3, earlier));
    Window window(folder);
    window.select(QStringLiteral("3"));
    // The first answer is No, so the first click must leave the file without a [Task8] section.
    ModalAnswerer answers(QStringLiteral("No"));
    window.click("cmdCopy");
    QVERIFY(folder.config().find("[Task8]") == std::string::npos);
    answers.setAnswer(QStringLiteral("Yes"));
    window.click("cmdCopy");
    QCOMPARE(answers.texts(), QStringList(2, QStringLiteral("Are you sure to create a copy of backup task #3 ?")));
    const std::string config = folder.config();
    // The copy keeps every key of task 3 in the same order, Enabled=0 included.
    QVERIFY(config.find("[Task8]\nDatabase=/db/t3.fdb\nPassword64=c2VjcmV0\nTime=7\nEnabled=0\n") != std::string::npos);
    QCOMPARE(window.numbers(), QStringList({"1", "3", "7", "8"}));
    QCOMPARE(window.selected(), QStringLiteral("8"));
    // The copy never ran: the deleted task's record is gone, the original keeps its own.
    QVERIFY(!status.read(8));
    QVERIFY(status.read(3));
    // In the sorted list, row 3 is task 8 and row 1 is task 3.
    QVERIFY(window.list()->model()->index(3, TaskListModel::LastRun).data().toString().isEmpty());
    QVERIFY(!window.list()->model()->index(1, TaskListModel::LastRun).data().toString().isEmpty());
}

void MainWindowTest::enableDisableTogglesImageAndItems() {
    GuiFolder folder(options(task(1, "Enabled=1\n") + task(2, "Time=3\n")));
    Window window(folder);
    window.list()->setFocus();
    QTest::keyClick(window.list(), Qt::Key_Down); // task 2, stored without Enabled
    QCOMPARE(window.selected(), QStringLiteral("2"));
    // Reads the enabled state from row 1, which is task 2.
    auto image = [&] { return window.list()->model()->index(1, 0).data(TaskListModel::EnabledRole).toBool(); };
    // Lists which of the four enable and disable controls are offered: menu items by visibility,
    // buttons by enabled state. simplified() removes the gaps the empty entries leave.
    auto offered = [&] {
        return QStringList({window.find<QAction>("mnuBakEnable")->isVisible() ? "menu enable" : "",
                            window.find<QAction>("mnuBakDisable")->isVisible() ? "menu disable" : "",
                            window.find<QToolButton>("cmdEnable")->isEnabled() ? "button enable" : "",
                            window.find<QToolButton>("cmdDisable")->isEnabled() ? "button disable" : ""})
            .join(QLatin1Char(' '))
            .simplified();
    };
    QVERIFY(!image());
    QCOMPARE(offered(), QStringLiteral("menu enable button enable"));
    // A disabled task still shows a decoration in column 0.
    QVERIFY(!window.list()->model()->index(1, 0).data(Qt::DecorationRole).isNull());
    window.click("cmdEnable");
    QVERIFY(image());
    QCOMPARE(window.selected(), QStringLiteral("2"));
    QCOMPARE(offered(), QStringLiteral("menu disable button disable"));
    // Enabling adds Enabled=1 after the keys already stored for task 2.
    QVERIFY(folder.config().find("[Task2]\nDatabase=/db/t2.fdb\nTime=3\nEnabled=1\n") != std::string::npos);
    window.trigger("mnuBakDisable");
    QVERIFY(!image());
    QCOMPARE(offered(), QStringLiteral("menu enable button enable"));
    // Back on task 1, which is enabled, Disable is offered: the offer follows the selection.
    QTest::keyClick(window.list(), Qt::Key_Up);
    QCOMPARE(offered(), QStringLiteral("menu disable button disable"));
}

void MainWindowTest::deleteLastTaskLeavesEmptyList() {
    GuiFolder folder(options(task(4, "Enabled=1\n")));
    Window window(folder);
    ModalAnswerer answers(QStringLiteral("Yes"));
    window.list()->setFocus();
    // The Delete key on the list does what the Delete command does: a confirmation, then the
    // empty-list box, since no task is left.
    QTest::keyClick(window.list(), Qt::Key_Delete);
    QCOMPARE(answers.texts(), QStringList({"Are you sure to delete backup task #4 ?", "Backup tasks list empty."}));
    QCOMPARE(window.list()->model()->rowCount(), 0);
    QVERIFY(folder.config().find("[Task4]") == std::string::npos);
}

void MainWindowTest::serviceModeInformsAfterModification() {
    // Startup=1 with InfoRefresh=1 turns on the reminder box after each change; the service is
    // installed but not running.
    GuiFolder folder("[Options]\nStartup=1\nInfoRefresh=1\n" + task(1, "Enabled=1\n"));
    folder.installService("inactive");
    Window window(folder);
    ModalAnswerer answers;
    // The hook ticks "never show again" before the answerer accepts the box.
    answers.setHook([](QWidget* modal) {
        if (auto* never = modal->findChild<QCheckBox*>(QStringLiteral("chkNoInfo")))
            never->setChecked(true);
    });
    window.click("cmdDisable");
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen()[0].objectName, QStringLiteral("TfInformation"));
    QCOMPARE(answers.seen()[0].text, QStringLiteral("After any tasks modifications, you need to update the scheduler "
                                                    "service with a manual restart."));
    // "Never show this message again" silences it; the choice reaches the file when the window closes.
    window.click("cmdEnable");
    QCOMPARE(answers.seen().size(), 1);
    window.main->close();
    QVERIFY(folder.config().find("InfoRefresh=0") != std::string::npos);
}

void MainWindowTest::executeNowRunsSelectedTask() {
    GuiFolder folder;
    const std::string backups = folder.file("backup");
    std::filesystem::create_directories(backups);
    // No day selected: a scheduled run would back up nothing; Execute Now does not look at the days.
    writeFile(folder.file("QUORMAN.CFG"), options("GBAKFldr=" + folder.gbakFolder() + "\nTrace=1\n") +
                                              task(5, "UserName=SYSDBA\nPassword=masterkey\nFile=1\nLocalFldr=" +
                                                          backups + "\nPlain=1\nPreserved=2\nTime=3\nEnabled=1\n"));
    Window window(folder);
    // Before any run, the last-run cell is empty and has no mark.
    const QModelIndex lastRun = window.list()->model()->index(0, TaskListModel::LastRun);
    QCOMPARE(lastRun.data().toString(), QString());
    QVERIFY(lastRun.data(Qt::DecorationRole).isNull());
    // runFinished carries a task number, a bool and a string list; the checks below expect 5,
    // false and an empty list.
    QSignalSpy finished(&window.main->runs(), &RunController::runFinished);
    ModalAnswerer answers(QStringLiteral("Yes"));
    window.click("cmdExecute");
    QCOMPARE(answers.texts(), QStringList({"Are you sure to execute backup task now ?"}));
    // Allows up to a minute for gbak to run and for the run to end.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60'000);
    // The run's end brought the column up to date (the minute refresh is far off).
    QVERIFY2(lastRun.data().toString().contains(QStringLiteral(" OK (")), qPrintable(lastRun.data().toString()));
    QCOMPARE(markColour(lastRun), RunGreen);
    QCOMPARE(finished[0][0].toInt(), 5);
    QCOMPARE(finished[0][1].toBool(), false);
    QCOMPARE(finished[0][2].toStringList(), QStringList());
    // The backup lands in LocalFldr, and gbak logged its arguments, which name task 5's database.
    QVERIFY(fileExists(backups + "/t5_5.001"));
    QVERIFY(readFile(folder.gbakFolder() + "/gbak.args").find("/db/t5.fdb") != std::string::npos);
    QVERIFY(readFile(folder.file("Trace.log")).find("Trying to execute task #5 with Execute Now command.") !=
            std::string::npos);
}

// Restore... opens the restore dialog of the selected task from the Backup menu, the toolbar and the list's
// context menu; a device task has no backups to restore.
void MainWindowTest::restoreFromMenuToolbarAndContextMenu() {
    GuiFolder folder;
    const std::string backups = folder.file("backup");
    std::filesystem::create_directories(backups);
    writeFile(backups + "/t5_5.001", "a backup");
    writeFile(folder.file("QUORMAN.CFG"),
              options("GBAKFldr=" + folder.gbakFolder() + "\n") +
                  task(5, "File=1\nLocalFldr=" + backups + "\nPlain=1\nPreserved=2\nEnabled=1\n") +
                  task(6, "Device=1\nDeviceName=/dev/st0\nEnabled=1\n"));
    Window window(folder);
    ModalAnswerer answers;
    QStringList listed;
    // The hook records the restore dialog's title and the fifth column of its first backup row,
    // which holds the backup's path.
    answers.setHook([&](QWidget* shown) {
        if (auto* list = shown->findChild<QTreeWidget*>(QStringLiteral("lstBackups")))
            listed << shown->windowTitle() + QStringLiteral(": ") + list->topLevelItem(0)->text(4);
    });
    const QString expected = QStringLiteral("Restore task #5: ") + QString::fromStdString(backups + "/t5_5.001");
    window.select(QStringLiteral("5"));
    window.trigger("mnuBakRestore");
    QCOMPARE(listed, QStringList({expected}));
    // The tool bar opens the same dialog again, which adds a second entry.
    window.click("cmdRestore");
    QCOMPARE(listed.size(), 2);
    auto* popup = window.find<QMenu>("mnuTaskPopup");
    QVERIFY(popup->actions().contains(window.find<QAction>("mnuBakRestore")));
    // The list uses a custom context menu, the task popup, which holds the Backup menu's Restore
    // action.
    QCOMPARE(window.list()->contextMenuPolicy(), Qt::CustomContextMenu);

    window.select(QStringLiteral("6"));
    window.trigger("mnuBakRestore");
    // Task 6 writes to a device: no restore dialog opens, so the list gains no entry, and a box
    // says why.
    QCOMPARE(listed.size(), 2);
    QVERIFY2(answers.texts().last().contains(QStringLiteral("backs up to a device")),
             qPrintable(answers.texts().join(QStringLiteral(" | "))));
}

// At 13.00 task 1 ran well at 12.00, task 2 failed at 0.05, task 3 (due at 6.00) has not run, task 4 is disabled:
// green and red marks, "Missed" in red, nothing for the disabled one.
void MainWindowTest::lastRunMarks() {
    // Every mark is judged against a clock fixed at 13.00.
    const FixedClock clock(fromLocal(2026, 12, 13, 13, 0, 0));
    const ClockInPlace inPlace(clock);
    const std::string device = "Device=1\nDeviceName=/dev/st0\n";
    GuiFolder folder(
        options(task(1, device + "Time=12\nMinute=0\nEnabled=1\n") + task(2, device + "Time=0\nMinute=5\nEnabled=1\n") +
                task(3, device + "Time=6\nMinute=0\nEnabled=1\n") + task(4, device + "Time=23\nMinute=59\n")));
    const RunStatusFile file(folder.file("QUORVEL.STATUS"));
    auto record = [](TimePoint started, RunResult result) {
        RunStatusRecord run;
        run.started = started;
        run.ended = started + 20s;
        run.duration = 20s;
        run.result = result;
        run.firstError = result == RunResult::OK ? "" : "Backup step: gbak failed.";
        return run;
    };
    // The runs started at 12.00.02 and 0.05.02, just after each task's due minute.
    QVERIFY(file.record(1, record(fromLocal(2026, 12, 13, 12, 0, 2), RunResult::OK)));
    QVERIFY(file.record(2, record(fromLocal(2026, 12, 13, 0, 5, 2), RunResult::Errors)));
    // Counting for task 3 starts the day before, so its 6.00 due minute today lies inside it and,
    // with no run, counts as missed.
    QVERIFY(file.countFrom(3, fromLocal(2026, 12, 12, 9, 0, 0), true)); // created the day before
    Window window(folder);
    const struct {
        const char* text; // the start of the cell's text, or (with a leading space) a part of it
        QColor mark;
        QColor foreground;
    } rows[] = {{" OK (", RunGreen, {}}, {" Errors (", RunRed, {}}, {"Missed (", RunRed, RunRed}, {"", {}, {}}};
    for (int row = 0; row < 4; ++row) {
        const QModelIndex cell = window.list()->model()->index(row, TaskListModel::LastRun);
        const QString text = cell.data().toString();
        const QString expected = QString::fromLatin1(rows[row].text);
        QVERIFY2(expected.isEmpty() ? text.isEmpty()
                                    : (expected.startsWith(' ') ? text.contains(expected) : text.startsWith(expected)),
                 qPrintable(text));
        QCOMPARE(markColour(cell), rows[row].mark);
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), rows[row].foreground);
    }
    // Only the "Last run" column is marked and coloured.
    const QModelIndex nextRun = window.list()->model()->index(2, TaskListModel::NextRun);
    QVERIFY(nextRun.data(Qt::DecorationRole).isNull());
    QVERIFY(nextRun.data(Qt::ForegroundRole).isNull());
}

void MainWindowTest::logFileReusesOpenViewer() {
    GuiFolder folder;
    const std::string log = folder.file("run.log");
    writeFile(log, "first run\n");
    // Task 2's log file is never written, so viewing it must fail.
    writeFile(folder.file("QUORMAN.CFG"), options() + task(1, "LogFile=0\nLogFileName=" + log + "\n") +
                                              task(2, "LogFile=1\nLogFileName=" + folder.file("none.log") + "\n"));
    Window window(folder);
    window.click("cmdLogView");
    auto viewers = [&] { return window.main->findChildren<TfLogView*>(); };
    // A single viewer opens as a child of the main window, titled with the log's path.
    QCOMPARE(viewers().size(), 1);
    QCOMPARE(viewers()[0]->windowTitle(), QString::fromStdString(log));
    QCOMPARE(viewers()[0]->text(), QStringLiteral("first run\n"));
    writeFile(log, "second run\n");
    // Opening again reuses the viewer and reads the file anew: still one viewer, now with the new
    // text.
    window.trigger("mnuBakLogFile");
    QCOMPARE(viewers().size(), 1);
    QCOMPARE(viewers()[0]->findChild<QPlainTextEdit*>(QStringLiteral("txtLogView"))->toPlainText(),
             QStringLiteral("second run\n"));
    // Closed, it is freed; the next command makes a new one.
    QTest::mouseClick(viewers()[0]->findChild<QWidget*>(QStringLiteral("cmdClose")), Qt::LeftButton);
    // QTRY_ because the closed viewer is freed only after the event loop has run.
    QTRY_COMPARE(viewers().size(), 0);
    window.click("cmdLogView");
    QCOMPARE(viewers().size(), 1);
    ModalAnswerer answers;
    window.select(QStringLiteral("2"));
    window.click("cmdLogView");
    QCOMPARE(answers.texts(), QStringList({"Error reading log file (or logging not active)."}));
}

void MainWindowTest::closeBoxByStartupKind() {
    {
        GuiFolder folder(options(task(1, "Enabled=1\n")));
        Window window(folder);
        QSignalSpy closed(window.main.get(), &TfMain::closed);
        // Show is disabled while the window is visible; closing hides the window and enables Show.
        QVERIFY(!window.find<QAction>("mnuTrayShow")->isEnabled());
        ModalAnswerer answers; // without a tray the first one says where the program went
        window.main->close();
        // Closing only hides the window, so closed is not sent.
        QCOMPARE(closed.count(), 0);
        QVERIFY(window.find<QAction>("mnuTrayShow")->isEnabled());
        // In this mode Exit also only hides the window.
        window.trigger("mnuBakExit");
        QCOMPARE(closed.count(), 0);
    }
    {
        // Service mode with the service running: the title shows its state, and closing ends the
        // manager.
        GuiFolder folder("[Options]\nStartup=1\n");
        folder.installService("active");
        Window window(folder);
        QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
        QSignalSpy closed(window.main.get(), &TfMain::closed);
        window.main->close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.main->isVisible());
        // The service keeps running: the manager sent it nothing.
        QVERIFY(folder.systemctlLog().find("stop") == std::string::npos);
    }
}

void MainWindowTest::appearanceSavedAndRestored() {
    GuiFolder folder(options());
    {
        Window window(folder);
        window.trigger("mnuViewToolBar");
        QVERIFY(!window.find<QWidget>("panToolBar")->isVisible());
        window.main->resize(500, 300);
        window.main->move(20, 30);
        // shutDown writes the window's layout to the configuration before the window goes.
        window.main->shutDown();
    }
    const std::string saved = folder.config();
    // Keys are written in this order: ToolBar, StatusBar, Height, Width, then Left and Top.
    QVERIFY(saved.find("ToolBar=0\nStatusBar=1\nHeight=300\nWidth=500\n") != std::string::npos);
    QVERIFY(saved.find("Left=20\nTop=30\n") != std::string::npos);
    {
        Window window(folder);
        QCOMPARE(window.main->size(), QSize(500, 300));
        QCOMPARE(window.main->pos(), QPoint(20, 30));
        QVERIFY(!window.find<QAction>("mnuViewToolBar")->isChecked());
        QVERIFY(!window.find<QWidget>("panToolBar")->isVisible());
    }
    // A stored corner past the screen's edge puts the window's frame, title bar included, on the edge of the
    // area the panels leave free.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A corner at 100000 lies beyond any screen.
    writeFile(folder.file("QUORMAN.CFG"), options("Height=300\nWidth=500\nTop=100000\nLeft=100000\n"));
    Window clamped(folder);
    // The title bar counts because pos() is the corner of the frame, which lies above the title
    // bar.
    const int titleBar = clamped.main->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, clamped.main.get());
    QVERIFY(titleBar > 0);
    const QPoint corner = clamped.main->pos();
    // Example: with the free area's bottom at 1079 and a 20-pixel title bar, y must lie between
    // 750 and 760, within 10 pixels of the edge without passing it.
    QVERIFY2(corner.y() + titleBar + 300 <= area.bottom() + 1 && corner.y() + titleBar + 300 > area.bottom() - 10,
             qPrintable(QStringLiteral("%1 in %2").arg(corner.y()).arg(area.bottom())));
    // The same rule across: the window's 500-pixel width must end within 10 pixels of the right
    // edge.
    QVERIFY(corner.x() + 500 <= area.right() + 1 && corner.x() + 500 > area.right() - 10);
    // The about box comes up in the middle of the screen, not of the main window.
    clamped.main->move(area.topLeft() + QPoint(20, 30));
    QPoint middle;
    ModalAnswerer answers;
    // The hook reads the box's geometry before the box is answered, once it has been placed.
    answers.setHook([&middle](QWidget* box) { middle = box->geometry().center(); });
    clamped.trigger("mnuHelpAbout");
    // Within 2 pixels of the centre of the screen's free area, allowing for rounding.
    QVERIFY2((middle - area.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(middle.x()).arg(middle.y())));
}

void MainWindowTest::startWithoutTasksStaysStopped() {
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"), options("GBAKFldr=" + folder.gbakFolder() + "\n"));
    Window window(folder);
    ModalAnswerer answers;
    window.trigger("mnuBakStart");
    // Start with an empty list only shows the box; the scheduler does not start.
    QCOMPARE(answers.texts(), QStringList({"Backup tasks list empty."}));
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    QVERIFY(window.find<QAction>("mnuBakStart")->isVisible());
    // The minute timer tmrGBAK stays off.
    QVERIFY(!window.main->findChild<QTimer*>(QStringLiteral("tmrGBAK"))->isActive());
}

void MainWindowTest::startWithMissingGbakOpensOptionsCheck() {
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"), options(task(1, "Enabled=1\n")));
    Window window(folder);
    ModalAnswerer answers;
    window.trigger("mnuBakStart");
    // First the options dialog opens so it can be checked; once it is accepted, the box saying the
    // options are incomplete follows.
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(answers.seen()[0].objectName, QStringLiteral("TfOptions"));
    QCOMPARE(answers.seen()[0].title, QStringLiteral("Quorvel Options"));
    QCOMPARE(answers.seen()[1].text, QStringLiteral("Incomplete scheduler options."));
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    // With gbak in place the next Start runs the scheduler: caption, Stop offered, the minute timer armed.
    window.main->config().options().GBAKFldr = folder.gbakFolder();
    answers.clear();
    // Start from the tray does what Start in the menu does.
    window.trigger("mnuTrayStart");
    QVERIFY(answers.seen().isEmpty());
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QVERIFY(window.find<QAction>("mnuBakStop")->isVisible() && !window.find<QAction>("mnuBakStart")->isVisible());
    QVERIFY(window.find<QAction>("mnuTrayStop")->isEnabled() && !window.find<QAction>("mnuTrayStart")->isEnabled());
    QTimer* timer = window.main->findChild<QTimer*>(QStringLiteral("tmrGBAK"));
    // Armed to fire within the next minute.
    QVERIFY(timer->isActive() && timer->remainingTime() <= 60'000);
    window.trigger("mnuBakStop");
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    QVERIFY(!timer->isActive());
}

void MainWindowTest::serviceStartStopThroughMenu() {
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"),
              "[Options]\nStartup=1\nGBAKFldr=" + folder.gbakFolder() + "\n" + task(1, "Enabled=1\n"));
    folder.installService("inactive");
    ModalAnswerer answers;
    Window window(folder);
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    window.trigger("mnuBakStart");
    // QTRY_ because the service starts beside the window, not during the trigger.
    QTRY_COMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QTRY_VERIFY(window.find<QAction>("mnuTrayStop")->isEnabled());
    window.trigger("mnuTrayStop");
    QTRY_COMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    const std::string log = folder.systemctlLog();
    QVERIFY(log.find("start quorsvc.service\n") != std::string::npos);
    QVERIFY(log.find("stop quorsvc.service\n") != std::string::npos);
    // A stop that never ends is given up after the bound with the stop failure.
    writeFile(folder.file("systemd/state-after-stop"), "deactivating\n");
    QTRY_VERIFY(window.find<QAction>("mnuBakStart")->isEnabled());
    window.trigger("mnuBakStart");
    QTRY_COMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QTRY_VERIFY(window.find<QAction>("mnuBakStop")->isEnabled());
    window.trigger("mnuBakStop");
    QTRY_COMPARE(answers.texts(), QStringList({"Quorvel service stop fail."}));
    // pending() turns false once the given-up stop has been reported.
    QTRY_VERIFY(!window.main->scheduler().pending());
    // The title still says Running, since the service never stopped.
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
}

// Start and Stop give the window back at once: the service moves beside it, the pointer tells so, and Start and Stop
// wait for the end, in the menu and in the tray.
void MainWindowTest::serviceStartStopLeavesTheWindowAnswering() {
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"),
              "[Options]\nStartup=1\nGBAKFldr=" + folder.gbakFolder() + "\n" + task(1, "Enabled=1\n"));
    folder.installService("inactive");
    ModalAnswerer answers;
    Window window(folder);
    const char* const items[] = {"mnuBakStart", "mnuTrayStart", "mnuBakStop", "mnuTrayStop"};
    // Lists which of the four start and stop items are enabled.
    auto enabled = [&] {
        QStringList names;
        for (const char* item : items)
            if (window.find<QAction>(item)->isEnabled())
                names << QString::fromLatin1(item);
        return names;
    };
    QCOMPARE(enabled(), QStringList({"mnuBakStart", "mnuTrayStart"}));
    window.trigger("mnuBakStart");
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    // Right after Start the title is unchanged and all four items are disabled, so no second Start
    // or Stop can begin meanwhile.
    QCOMPARE(enabled(), QStringList());
    // The busy pointer shows while the start goes on beside the window.
    QCOMPARE(window.main->cursor().shape(), Qt::BusyCursor);
    QTRY_COMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QCOMPARE(enabled(), QStringList({"mnuBakStop", "mnuTrayStop"}));
    QCOMPARE(window.main->cursor().shape(), Qt::ArrowCursor);
    window.trigger("mnuTrayStop");
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QCOMPARE(enabled(), QStringList());
    QTRY_COMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    QCOMPARE(enabled(), QStringList({"mnuBakStart", "mnuTrayStart"}));
    // The systemctl state file shows that the stop went through.
    QCOMPARE(readFile(folder.file("systemd/systemctl.state")), std::string("inactive\n"));
    QVERIFY(answers.texts().isEmpty());
}

// The manager may end while the service starts: the start goes on beside it, and nothing is called back.
void MainWindowTest::windowClosedWhileTheServiceStarts() {
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"),
              "[Options]\nStartup=1\nGBAKFldr=" + folder.gbakFolder() + "\n" + task(1, "Enabled=1\n"));
    folder.installService("inactive");
    ModalAnswerer answers;
    {
        Window window(folder);
        window.trigger("mnuBakStart");
        // pending() is true right after Start: the start has not ended when the window closes.
        QVERIFY(window.main->scheduler().pending());
        window.main->close();
    }
    // The state reaches active after the window has gone, so the start went on without it.
    QTRY_COMPARE(readFile(folder.file("systemd/systemctl.state")), std::string("active\n"));
    // Past the end of systemctl and a few polls of the gone window.
    QTest::qWait(300);
    // The answerer outlives the window and sees no box: nothing called back into the destroyed
    // window.
    QVERIFY(answers.texts().isEmpty());
}

void MainWindowTest::serviceFailures_data() {
    QTest::addColumn<QString>("unit");    // the unit's state when the window opens
    QTest::addColumn<QString>("fault");   // what goes wrong then: a fail-<verb> file of the fake, or "unit loop"
    QTest::addColumn<QString>("message"); // the error box
    QTest::addColumn<QString>("trace");   // the command's last trace line
    // Each row gives the unit state at open, the fault set up after the window has read that
    // state, and the expected box and last trace line.
    QTest::newRow("unit unreadable") << "inactive"
                                     << "unit loop"
                                     << "Error opening Quorvel service."
                                     << "Can't open scheduler service.";
    QTest::newRow("state unreadable") << "inactive"
                                      << "fail-show"
                                      << "Error interrogating Quorvel service."
                                      << "Can't interrogate scheduler service.";
    QTest::newRow("state unreadable while running") << "active"
                                                    << "fail-show"
                                                    << "Error interrogating Quorvel service."
                                                    << "Can't interrogate scheduler service.";
    QTest::newRow("start refused") << "inactive"
                                   << "fail-start"
                                   << "Quorvel service start fail."
                                   << "Can't start scheduler service.";
    QTest::newRow("stop refused") << "active"
                                  << "fail-stop"
                                  << "Quorvel service stop fail."
                                  << "Can't stop scheduler service.";
}

// Start or Stop (whichever the window offers) against a service that fails: the box, the trace, and the window
// still showing the state it had.
void MainWindowTest::serviceFailures() {
    QFETCH(QString, unit);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(QString, trace);
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"),
              "[Options]\nStartup=1\nTrace=1\nGBAKFldr=" + folder.gbakFolder() + "\n" + task(1, "Enabled=1\n"));
    folder.installService(unit.toStdString());
    Window window(folder);
    // An active unit means the window offers Stop, so Stop meets the fault; otherwise Start does.
    const bool running = unit == QLatin1String("active");
    const QString title = running ? QStringLiteral("Quorvel [Running]") : QStringLiteral("Quorvel");
    QCOMPARE(window.main->windowTitle(), title);
    if (fault == QLatin1String("unit loop")) {
        // A unit file that cannot be looked at (ELOOP), unlike one that is missing.
        const std::string unitFile = folder.file("systemd/units/quorsvc.service");
        std::filesystem::remove(unitFile);
        // A link to its own name: reading it fails with ELOOP.
        std::filesystem::create_symlink("quorsvc.service", unitFile);
    } else {
        // The fault names the file, e.g. systemd/fail-start.
        writeFile(folder.file("systemd/" + fault.toStdString()), "");
    }
    // Counted before the command, so the check below sees that the command added at least one
    // trace line.
    const size_t traced = folder.traceMessages().size();
    ModalAnswerer answers;
    window.trigger(running ? "mnuBakStop" : "mnuBakStart");
    // Waits for the command to finish before the box and the trace are looked at.
    QTRY_VERIFY(!window.main->scheduler().pending());
    QCOMPARE(answers.texts(), QStringList{message});
    const std::vector<std::string> lines = folder.traceMessages();
    QVERIFY(lines.size() > traced);
    QCOMPARE(QString::fromStdString(lines.back()), trace);
    QCOMPARE(window.main->windowTitle(), title);
    // Stop is shown only if the service was running: the window keeps the state it had.
    QCOMPARE(window.find<QAction>("mnuBakStop")->isVisible(), running);
}

void MainWindowTest::serviceNotInstalledAtStart() {
    // Startup=1 but installService is never called, so no unit file exists.
    GuiFolder folder("[Options]\nStartup=1\n");
    // Made before the window, since the box comes up while the window is being built.
    ModalAnswerer answers;
    Window window(folder);
    QCOMPARE(answers.texts(), QStringList({"Quorvel service is not installed."}));
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    // In Service mode the tray icon is not shown.
    QVERIFY(!window.main->trayIcon()->isVisible());
}

void MainWindowTest::secondInstanceRefused() {
    GuiFolder folder;
    // The lock lies in the user's runtime folder: here the test's own.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.dir().path()));
    // Restores the variable when the test ends, even when a check returns early.
    const auto restore = qScopeGuard([&runtime] { qputenv("XDG_RUNTIME_DIR", runtime); });
    SingleInstanceGuard first;
    QCOMPARE(first.path(), QString::fromStdString(folder.file("quorman.lock")));
    // The first guard takes the lock file quorman.lock in the test's runtime folder.
    QVERIFY(first.acquire());
    ProgramSetup setup;
    setup.splashWait = 0ms;
    ManagerProgram second(setup);
    ModalAnswerer answers;
    // A refused start shows the box, makes no window and writes no configuration file.
    QVERIFY(!second.start());
    QCOMPARE(answers.texts(), QStringList({"Quorvel already active."}));
    QVERIFY(!second.window());
    QVERIFY(!fileExists(folder.file("QUORMAN.CFG")));
}

void MainWindowTest::trayMenuActions() {
    GuiFolder folder(options(task(1, "Enabled=1\n")));
    Window window(folder);
    QSystemTrayIcon* tray = window.main->trayIcon();
    QCOMPARE(tray->objectName(), QStringLiteral("GBAKTrayBar"));
    QCOMPARE(tray->contextMenu()->objectName(), QStringLiteral("mnuTrayBar"));
    // Hiding to the tray enables Show.
    window.main->hideToTray();
    QVERIFY(window.find<QAction>("mnuTrayShow")->isEnabled());
    window.trigger("mnuTrayShow");
    QTRY_VERIFY(window.main->isVisible() && !window.main->isMinimized());
    QVERIFY(!window.find<QAction>("mnuTrayShow")->isEnabled());
    window.main->hideToTray();
    // Sends the signal that a double click on the tray icon would.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY(window.main->isVisible() && !window.main->isMinimized());
    // StatusNotifierItem hosts only ever activate: a single click.
    window.main->hideToTray();
    emit tray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(window.main->isVisible() && !window.main->isMinimized());
    ModalAnswerer answers;
    window.trigger("mnuTrayOptions");
    // Options in the tray menu opens the options dialog.
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen()[0].objectName, QStringLiteral("TfOptions"));
    QSignalSpy closed(window.main.get(), &TfMain::closed);
    window.trigger("mnuTrayShutDown");
    // Shutdown from the tray ends the manager at once, so closed is sent once.
    QCOMPARE(closed.count(), 1);
}

// A task whose last run failed: the tray's tooltip names it, and the list marks it.
void MainWindowTest::trayNamesTheLatestFailure() {
    // Due two hours from now: its last due time was yesterday, before the failed run, so it is not missed.
    const int hour = toLocal(appClock().now() + 2h).tm_hour;
    GuiFolder folder(
        options(task(1, "Enabled=1\nDevice=1\nDeviceName=/dev/st0\nTime=" + std::to_string(hour) + "\nMinute=0\n")));
    RunStatusRecord failed;
    // The failed run ended just now, after the task's last due time the day before.
    failed.started = appClock().now() - 60s;
    failed.ended = appClock().now();
    failed.result = RunResult::Errors;
    failed.firstError = "Zip step: Zip not wrote.";
    QVERIFY(RunStatusFile(folder.file("QUORVEL.STATUS")).record(1, failed));
    Window window(folder);
    // The tooltip's last line names the task and the run's first error.
    QVERIFY2(window.main->trayIcon()->toolTip().endsWith(QStringLiteral("\nTask #1 failed: Zip step: Zip not wrote.")),
             qPrintable(window.main->trayIcon()->toolTip()));
    auto* list = window.find<QTreeView>("lstMain");
    QVERIFY(list->model()->index(0, TaskListModel::LastRun).data().toString().contains(QStringLiteral(" Errors (")));
}

// The box the first Exit shows when there is no notification area.
const QString NoTrayNotice = QStringLiteral(
    "There is no notification area: the scheduler keeps running while the window is minimised. Backup, Shutdown "
    "ends it.");

// Where no notification area shows the icon, nothing could bring a hidden window back, and Exit only minimises:
// the Backup menu offers Shutdown, and the first Exit says so.
void MainWindowTest::withoutATrayShutdownIsInTheBackupMenu() {
    {
        GuiFolder folder(options(task(1, "Enabled=1\n")));
        Window window(folder, false);
        QAction* shutDown = window.find<QAction>("mnuBakShutDown");
        QVERIFY(shutDown->isVisible() && shutDown->isEnabled());
        QCOMPARE(shutDown->text(), QStringLiteral("Shut&down"));
        QVERIFY(window.find<QMenu>("mnuBackup")->actions().contains(shutDown));
        QSignalSpy closed(window.main.get(), &TfMain::closed);
        ModalAnswerer answers;
        window.trigger("mnuBakExit");
        // Without a tray, Exit minimises the window instead of hiding it.
        QTRY_VERIFY(window.main->isMinimized());
        QCOMPARE(answers.texts(), QStringList{NoTrayNotice});
        QCOMPARE(answers.seen()[0].title, QStringLiteral("Information"));
        // Shown again and then closed: the close box acts as Exit and minimises too, without a
        // second box.
        window.main->showNormal();
        window.main->close();
        QTRY_VERIFY(window.main->isMinimized());
        QCOMPARE(answers.texts().size(), 1); // told once
        QCOMPARE(closed.count(), 0);
        // Only Shutdown ends the manager here.
        window.trigger("mnuBakShutDown");
        QCOMPARE(closed.count(), 1);
    }
    {
        GuiFolder folder(options(task(1, "Enabled=1\n")));
        // With a tray, Backup has no Shutdown and Exit hides the window without a box.
        Window window(folder, true);
        QVERIFY(!window.find<QAction>("mnuBakShutDown")->isVisible());
        ModalAnswerer answers;
        window.trigger("mnuBakExit");
        QTRY_VERIFY(!window.main->isVisible());
        QVERIFY(answers.texts().isEmpty());
    }
    {
        // Service mode without a tray still shows no Shutdown in the Backup menu.
        GuiFolder folder("[Options]\nStartup=1\n");
        folder.installService("inactive");
        Window window(folder, false);
        QVERIFY(!window.find<QAction>("mnuBakShutDown")->isVisible());
    }
}

// [Task07], [TaskX]: every command but Delete says what is wrong with the section; Delete erases it by its name.
// [Task0] is a task like any other.
void MainWindowTest::sectionsWithoutATaskNumberAreToldAndDeletable() {
    GuiFolder folder(
        options("[Task07]\nDatabase=/db/a.fdb\nEnabled=1\n[TaskX]\nDatabase=/db/b.fdb\n" + task(0, "Enabled=0\n")));
    Window window(folder);
    // Numbers sort as text: "0", "07", "X".
    QCOMPARE(window.numbers(), QStringList({"0", "07", "X"}));
    ModalAnswerer answers(QStringLiteral("Yes"));
    for (const char* number : {"07", "X"}) {
        window.select(QString::fromLatin1(number));
        answers.clear();
        // Delete is left out here; it is checked after the loop, since it removes these sections.
        for (const char* button :
             {"cmdProperties", "cmdCopy", "cmdDisable", "cmdEnable", "cmdExecute", "cmdLogView", "cmdRestore"})
            window.click(button);
        // %1 takes the section's name as written, e.g. [Task07].
        const QString told = QStringLiteral("Section [Task%1] has no valid task number. A task number has digits only "
                                            "(0 to 2147483647), without sign, blanks or leading zero. Delete erases "
                                            "the section.")
                                 .arg(QLatin1String(number));
        // The disabled button of the pair does nothing: 07 is enabled, X disabled.
        QCOMPARE(answers.texts(), QStringList(6, told));
    }
    window.select(QStringLiteral("07"));
    answers.clear();
    // Delete confirms with the section's name and removes that section alone.
    window.click("cmdDelete");
    QCOMPARE(answers.texts(), QStringList({"Are you sure to delete backup task #07 ?"}));
    QVERIFY(folder.config().find("[Task07]") == std::string::npos);
    // The other invalid section stays in the file.
    QVERIFY(folder.config().find("[TaskX]") != std::string::npos);
    QCOMPARE(window.numbers(), QStringList({"0", "X"}));
    // Task 0 is enabled and disabled like any task.
    window.select(QStringLiteral("0"));
    answers.clear();
    window.click("cmdEnable");
    // No box: 0 is a valid task number.
    QVERIFY(answers.texts().isEmpty());
    QVERIFY(folder.config().find("[Task0]\nDatabase=/db/t0.fdb\nEnabled=1\n") != std::string::npos);
    QCOMPARE(window.selected(), QStringLiteral("0"));
}

// Start, a refresh and the options' OK reload the list: the selected task stays selected.
void MainWindowTest::selectionKeptAcrossReloads() {
    GuiFolder folder;
    writeFile(folder.file("QUORMAN.CFG"), options("GBAKFldr=" + folder.gbakFolder() + "\nInfoRefresh=0\n") +
                                              task(1, "Enabled=1\n") + task(2, "Enabled=1\n") + task(3, "Enabled=1\n"));
    Window window(folder);
    window.select(QStringLiteral("2"));
    // Start reloads the list; the selected task stays selected.
    window.trigger("mnuBakStart");
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QCOMPARE(window.selected(), QStringLiteral("2"));
    window.trigger("mnuBakStop");
    // readTasks(true) reloads the list from the file, as a refresh does.
    window.main->config().readTasks(true);
    QCOMPARE(window.selected(), QStringLiteral("2"));
    ModalAnswerer answers(QStringLiteral("No"));
    window.click("cmdCopy");
    // The copy prompt names #2, so task 2 was still selected after the reloads; No leaves the file
    // alone.
    QCOMPARE(answers.texts(), QStringList({"Are you sure to create a copy of backup task #2 ?"}));
    // A task that is gone leaves the first row selected.
    writeFile(folder.file("QUORMAN.CFG"), options() + task(1, "Enabled=1\n") + task(3, "Enabled=1\n"));
    window.main->config().readTasks(true);
    // Task 2 is gone, so the first row, task 1, is selected.
    QCOMPARE(window.selected(), QStringLiteral("1"));
}

// A due minute before a task existed, or while it was disabled, is no missed backup: not for a task in a file the
// manager sees the first time, not for a new copy, not for a task enabled after its due minute. One that comes
// after it is.
void MainWindowTest::newAndEnabledTasksMissNothingBefore() {
    // Not const: the clock is moved to the next morning further down.
    FixedClock clock(fromLocal(2026, 12, 13, 13, 0, 0));
    const ClockInPlace inPlace(clock);
    const std::string device = "Device=1\nDeviceName=/dev/st0\n";
    // Task 1 enabled and task 2 disabled, both due at 6.00, are seen at 13.00 for the first time.
    GuiFolder folder(options("InfoRefresh=0\n" + task(1, device + "Time=6\nMinute=0\nEnabled=1\n") +
                             task(2, device + "Time=6\nMinute=0\nEnabled=0\n")));
    Window window(folder);
    auto lastRun = [&](const char* number) {
        return window.list()
            ->model()
            ->index(window.numbers().indexOf(QLatin1String(number)), TaskListModel::LastRun)
            .data()
            .toString();
    };
    // Empty: the 6.00 due minute came before the manager first saw task 1.
    QCOMPARE(lastRun("1"), QString());
    QCOMPARE(window.main->trayIcon()->toolTip(), QStringLiteral("Quorvel"));
    ModalAnswerer answers(QStringLiteral("Yes"));
    window.select(QStringLiteral("1"));
    // The copy becomes task 3, made after its 6.00 due minute.
    window.click("cmdCopy");
    QCOMPARE(lastRun("3"), QString());
    window.select(QStringLiteral("2"));
    // Task 2 is enabled after its due minute, so nothing is missed.
    window.click("cmdEnable");
    QCOMPARE(lastRun("2"), QString());
    // The next morning, with no scheduler running, each of them missed its 6.00 backup.
    clock.set(fromLocal(2026, 12, 14, 7, 0, 0));
    // A reload under the new clock recomputes the cells; no scheduler ran, so each task's 6.00
    // passed without a run.
    window.main->config().readTasks(true);
    for (const char* number : {"1", "2", "3"})
        QVERIFY2(lastRun(number).startsWith(QStringLiteral("Missed (")), number);
    // The status command reads the same file and agrees.
    const RunStatusFile file(folder.file("QUORVEL.STATUS"));
    // One record per task in the status file.
    QCOMPARE(file.readSince().size(), size_t(3));
}

void MainWindowTest::shutdownAsksAboutRunningBackups_data() {
    QTest::addColumn<QString>("answer");
    // One row for each answer the shutdown box offers.
    QTest::newRow("cancel") << "Cancel";
    QTest::newRow("stop the backup") << "Stop backup";
    QTest::newRow("let it finish") << "Finish in background";
}

// Shutdown while an Execute Now run goes: the user chooses between letting it finish (the program ends after it)
// and stopping it; Cancel keeps everything as it was.
void MainWindowTest::shutdownAsksAboutRunningBackups() {
    QFETCH(QString, answer);
    GuiFolder folder;
    const std::string backups = folder.file("backup");
    std::filesystem::create_directories(backups);
    // A gbak that runs until the test lets it end.
    const std::string gbak = folder.gbakFolder() + "/gbak";
    // The gbak copy made by GuiFolder is replaced by a script that waits.
    std::filesystem::remove(gbak);
    // The script writes "part" into its last argument, then waits for a release file beside it,
    // checking up to 1200 times every 0.1 s, about 2 minutes.
    writeFile(gbak, "#!/bin/sh\ndir=$(dirname \"$0\")\nfor last in \"$@\"; do :; done\necho part > \"$last\"\n"
                    "i=0\nwhile [ ! -e \"$dir/release\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n");
    // owner_all makes the script executable.
    std::filesystem::permissions(gbak, std::filesystem::perms::owner_all);
    writeFile(folder.file("QUORMAN.CFG"), options("GBAKFldr=" + folder.gbakFolder() + "\n") +
                                              task(5, "UserName=SYSDBA\nPassword=masterkey\nFile=1\nLocalFldr=" +
                                                          backups + "\nPlain=1\nPreserved=2\nTime=3\nEnabled=1\n"));
    Window window(folder);
    ModalAnswerer answers(QStringLiteral("Yes"));
    window.click("cmdExecute");
    // Waits until the Execute Now run is under way.
    QTRY_COMPARE(window.main->runs().active(), size_t(1));
    QSignalSpy closed(window.main.get(), &TfMain::closed);
    // Clears the Execute confirmation so only the shutdown box is compared.
    answers.clear();
    answers.setAnswer(answer);
    window.trigger("mnuTrayShutDown");
    QCOMPARE(answers.texts(),
             QStringList({"A backup is still running. Let it finish in the background, or stop it now?"}));
    if (answer == "Cancel") {
        QCOMPARE(closed.count(), 0);
        // Cancel leaves the run going and the window shown.
        QCOMPARE(window.main->runs().active(), size_t(1));
        QVERIFY(window.main->isVisible());
    } else if (answer == "Stop backup") {
        // Stopping the backup ends the run and the program at once.
        QCOMPARE(closed.count(), 1);
        QCOMPARE(window.main->runs().active(), size_t(0));
    } else {
        QCOMPARE(closed.count(), 0);
        // Finishing in the background keeps the program until the run ends, and the tooltip says
        // so.
        QVERIFY(window.main->trayIcon()->toolTip().endsWith(
            QStringLiteral("\nFinishing a backup; the program ends after it.")));
        // 300 ms later nothing has ended, since gbak is still waiting for its release file.
        QTest::qWait(300);
        QCOMPARE(closed.count(), 0);
        writeFile(folder.gbakFolder() + "/release", "");
        // Once released, the run ends and the program closes within 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30'000);
        QVERIFY(fileExists(backups + "/t5_5.001"));
    }
    // Released again for the Cancel and Stop branches, then the runs are waited for up to 30 s, so
    // no gbak outlives the test's folder.
    writeFile(folder.gbakFolder() + "/release", "");
    window.main->runs().finish(std::chrono::seconds(30));
}

// QTEST_MAIN makes the application object and runs every private slot, calling init() before each
// test.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
