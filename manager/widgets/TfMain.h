#pragma once

#include "model/ConfigController.h"

#include "core/KnownDatabases.h"
#include "model/ManagerSession.h"
#include "platform/AutostartEntry.h"
#include "platform/ExecutableFolder.h"
#include "platform/GbakLocations.h"
#include "platform/NetworkFolder.h"
#include "platform/ServiceControl.h"

#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

class QAction;
class QFrame;
class QMenu;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTreeView;
class RunController;
class SchedulerSwitch;
class TaskListModel;
class TfLogView;

// Where the manager meets the system; the program uses the defaults, tests give their own.
struct ManagerSetup {
    SystemdSetup systemd;
    std::vector<GbakLocation> gbakLocations = GbakLocations();
    std::chrono::milliseconds servicePoll{1000};
    std::chrono::milliseconds serviceBound{90'000};
    // The options dialog's places: the service program beside the manager, installed by the manager itself when
    // it runs as root and through pkexec otherwise; the autostart folder and the program its entry starts (empty:
    // this program); the probe for folders on network file systems.
    std::string quorsvc = executableFolder() + "/quorsvc";
    bool privileged = ::geteuid() == 0;
    std::string pkexec = "/usr/bin/pkexec";
    std::string autostartFolder = AutostartFolder();
    std::string managerPath;
    std::function<Result<bool>(const std::string&)> isNetworkFolder = IsNetworkFolder;
    // Whether the desktop shows a notification area now; empty: ask Qt.
    std::function<bool()> trayAvailable;
    // Where the properties dialog looks for known databases.
    std::string interbaseIni = InterbaseIniPath;
    std::vector<std::string> databasesConf = DatabasesConfFiles();
};

// The manager's main window: the task list, the task commands, the scheduler's state and the tray icon.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(ManagerSetup setup = {}, QWidget* parent = nullptr);
    ~TfMain() override;

    ManagerSession& session() { return *m_session; }
    ConfigController& config() { return m_config; }
    RunController& runs() { return *m_runs; }
    SchedulerSwitch& scheduler() { return *m_switch; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool applicationMode() const { return m_config.options().Startup == 0; }
    bool hiddenStart() const { return applicationMode() && m_config.options().Mode == 1; }

    void refreshTaskList(int number);
    void showMainWindow();
    void hideToTray();
    bool showLastLog(int number);
    // True when gbak lies in the configured folder; otherwise shows what is missing and returns false.
    bool checkSchedulerOptions();
    // The options dialog, modal.
    void showOptions();
    void switchScheduler(bool forceStop, bool service, bool queryOnly);
    // Ends the program: the tray's "Shutdown". With ask, backups still running are not ended without a word: the
    // user lets them finish first (the program ends after them) or stops them.
    void shutDown(bool ask = true);

signals:
    // The window has closed for good: the program ends.
    void closed();
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildToolBar(QWidget* central);
    void buildMenus();
    // The list's context menu: the commands on the task under the pointer.
    void buildListMenu();
    void buildTray();
    QAction* addAction(QMenu* menu, const char* name, const char* caption, const char* hint);
    void applyAppearance(bool created);
    // The primary screen without its panels.
    QRect availableArea() const;
    void displayRefresh(bool running);
    // Reads the run status again: the list's last and next runs, the tray's tooltip and its notices.
    void refreshRunStatus();
    void closeWindow();

    // Task commands.
    void commandNew();
    void commandProperties();
    void showProperties(bool newTask, int number);
    void commandDelete();
    void commandCopy();
    void commandToggle();
    void commandExecute();
    void commandLogFile();
    void commandRestore();
    void commandStartStop();
    void commandExit();
    void commandOptions();
    void commandHelp();
    void commandAbout();
    // The selected task's number text for a command, after its guards; nothing when the command ends there. A
    // section whose number is no task number is told to the user, unless the command is Delete (allowNonCanonical),
    // which can erase it.
    std::optional<std::string> selectedTask(const char* noSelection, bool allowNonCanonical = false);
    bool trayAvailable() const;
    // The Backup menu offers Shutdown where no notification area can bring the window back.
    void updateShutdownItem();
    // Exit and the close box in Application startup: to the tray, or minimised with a word the first time.
    void leaveToBackground();
    void updateSelectionItems();
    void informAfterModification();
    void toggleToolBar(bool on);
    void toggleStatusBar(bool on);

    ManagerSetup m_setup;
    ManagerSession* m_session;
    ConfigController& m_config;
    TaskListModel* m_model = nullptr;
    RunController* m_runs = nullptr;
    SchedulerSwitch* m_switch = nullptr;

    QTreeView* m_list = nullptr;
    QFrame* m_toolBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QToolButton* m_cmdDisable = nullptr;
    QToolButton* m_cmdEnable = nullptr;
    QAction* m_mnuBakEnable = nullptr;
    QAction* m_mnuBakDisable = nullptr;
    QAction* m_mnuViewToolBar = nullptr;
    QAction* m_mnuViewStatusbar = nullptr;
    QList<QAction*> m_startItems;
    QList<QAction*> m_stopItems;
    QAction* m_mnuTrayShow = nullptr;
    QAction* m_mnuBakShutDown = nullptr;
    bool m_toldMinimised = false;
    // The task selected before the list was rebuilt, selected again after it.
    std::optional<std::string> m_keptSelection;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    std::vector<QPointer<TfLogView>> m_viewers;
    bool m_closing = false;
    // Asks what becomes of the runs in progress before the program ends; false when it does not end now.
    bool runsMayEnd();
    // The program ends once the runs in progress are done.
    bool m_endWhenIdle = false;
    QTimer* m_idleWatch = nullptr;
    bool m_closed = false;
    // The latest failure or missed run, shown in the tray's tooltip ("" when none).
    QString m_alert;
    std::optional<bool> m_trayShowsRunning; // the state the tray icon shows; nothing before the first
};
