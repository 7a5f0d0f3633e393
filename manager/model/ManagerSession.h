#pragma once

#include "AsyncServiceControl.h"
#include "ConfigController.h"
#include "RunAlerts.h"
#include "ServiceInstaller.h"

#include "platform/GbakLocations.h"
#include "platform/ServiceControl.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class RunController;
class SchedulerSwitch;
class SchedulerTimer;
class TaskListModel;

// The manager without its windows: the configuration, the scheduler in the manager's timer or as the service, the
// backup runs, the service's installation and the task list with its run status, wired together. The windows bind
// to it and ask the user what it cannot decide (the options check, messages) through hooks; tests drive it alone.
class ManagerSession : public QObject {
    Q_OBJECT
public:
    struct Places {
        SystemdSetup systemd;
        std::vector<GbakLocation> gbakLocations = GbakLocations();
        // How often a pending service is asked again, and how long it may stay pending.
        std::chrono::milliseconds servicePoll{1000};
        std::chrono::milliseconds serviceBound{90'000};
        // The service program and how it is installed (its systemd places are the ones above).
        InstallationSetup installation;
        // The configuration file and the run status file.
        std::string configPath;
        std::string statusPath;
    };
    struct Hooks {
        // The scheduler options check before a start; it may open the options dialog.
        std::function<bool()> checkOptions;
        std::function<void(const QString&)> error;
        std::function<void(const QString&)> information;
    };

    ManagerSession(Places places, Hooks hooks, QObject* parent = nullptr);
    ~ManagerSession() override;

    ConfigController& config() { return m_config; }
    const ConfigController& config() const { return m_config; }
    TaskListModel& tasks() { return *m_tasks; }
    RunController& runs() { return *m_runs; }
    SchedulerSwitch& scheduler() { return *m_switch; }
    ServiceInstaller& installer() { return *m_installer; }
    quorman::AsyncServiceControl& service() { return *m_service; }
    bool applicationMode() const { return m_config.options().Startup == 0; }

    // Reads the options (the file is made with the defaults when it is missing: created) and looks for gbak when
    // no folder is set.
    void load(const ScreenSize& screen, bool& created);
    // The scheduler as the options start it: in the manager, started (Automatic startup) or stopped; as the
    // service, only its state read. The tasks are loaded either way.
    void startScheduler();
    // The minute pass of the scheduler in the manager.
    void scheduledPass(int hour, int minute);
    // Reads every task's run status again; the tooltip's alert and the notices to tell (canTell: they can be
    // shown now).
    RunAlerts::Report refreshRunStatus(bool canTell);

signals:
    // A run ended, or a minute went by: the run status is worth reading again.
    void runStatusDue();

private:
    Places m_places;
    Hooks m_hooks;
    ConfigController m_config;
    std::unique_ptr<quorman::AsyncServiceControl> m_service;
    std::unique_ptr<ServiceInstaller> m_installer;
    TaskListModel* m_tasks = nullptr;
    RunController* m_runs = nullptr;
    SchedulerTimer* m_timer = nullptr;
    SchedulerSwitch* m_switch = nullptr;
    QTimer* m_statusTimer = nullptr;
    RunAlerts m_alerts;
};
