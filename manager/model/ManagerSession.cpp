/*
 * Makes and wires the manager's parts in the constructor. Task list changes flow from
 * ConfigController into the task model, and run ends and a minute timer raise runStatusDue for
 * refreshRunStatus. The scheduler switch and the installer share one service control, made in the
 * initialiser list before them.
 */
#include "ManagerSession.h"

#include "RunController.h"
#include "SchedulerSwitch.h"
#include "SchedulerTimer.h"
#include "TaskListModel.h"

#include "core/Clock.h"
#include "scheduler/FindGbakFolder.h"
#include "scheduler/SchedulingPass.h"

#include <QTimer>

#include <tuple>

ManagerSession::ManagerSession(Places places, Hooks hooks, QObject* parent)
    : QObject(parent), m_places(std::move(places)), m_hooks(std::move(hooks)),
      m_config(m_places.configPath, m_places.statusPath),
      m_service(quorman::MakeAsyncServiceControl(m_places.systemd)) {
    // Shared by configuration failures, the switch and the installer; an unset hook drops the
    // message.
    auto error = [this](const QString& text) {
        if (m_hooks.error)
            m_hooks.error(text);
    };
    connect(&m_config, &ConfigController::information, this, [this](const QString& text) {
        if (m_hooks.information)
            m_hooks.information(text);
    });
    connect(&m_config, &ConfigController::failed, this, error);

    // The model reads the configuration and the run status file; each replaced task list reloads
    // it.
    m_tasks = new TaskListModel(m_config, m_places.statusPath, this);
    connect(&m_config, &ConfigController::tasksChanged, m_tasks, &TaskListModel::reload);

    m_runs = new RunController(this);
    // A run's end and every minute bring the last and next runs up to date.
    connect(m_runs, &RunController::runFinished, this, &ManagerSession::runStatusDue);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName(QStringLiteral("tmrStatus"));
    m_statusTimer->setInterval(60'000);
    connect(m_statusTimer, &QTimer::timeout, this, &ManagerSession::runStatusDue);
    m_statusTimer->start();

    m_timer = new SchedulerTimer([this](int hour, int minute) { scheduledPass(hour, minute); }, this);
    // The switch's task load reports an empty list; with no options check hook the check passes.
    SchedulerSwitch::Hooks switchHooks{[this] { return m_config.readTasks(false); },
                                       [this] { return !m_hooks.checkOptions || m_hooks.checkOptions(); }, error};
    m_switch = new SchedulerSwitch(m_config.options(), *m_timer, *m_service, std::move(switchHooks), this);
    m_switch->setPolling(m_places.servicePoll, m_places.serviceBound);

    InstallationSetup installation = m_places.installation;
    // The systemd places are overwritten with the service control's, so both act on one unit.
    installation.systemd = m_places.systemd;
    m_installer = std::make_unique<ServiceInstaller>(m_config.options(), *m_service,
                                                     MakeServiceInstallation(std::move(installation)), error);
    m_installer->setPolling(m_places.servicePoll, m_places.serviceBound);
}

// Members die after this body, and QObject children only later in ~QObject, so without the delete
// the switch would outlive m_service.
ManagerSession::~ManagerSession() {
    // The switch goes before the service control it watches: a request still pending is no longer awaited.
    delete m_switch;
}

void ManagerSession::load(const ScreenSize& screen, bool& created) {
    std::ignore = m_config.readOptions(screen, created);
    // With no gbak folder set, the known gbak locations are searched and the options filled in
    // place.
    if (m_config.options().GBAKFldr.empty())
        FindGbakFolder(m_config.options(), m_places.gbakLocations);
}

void ManagerSession::startScheduler() {
    // Startup not 0 is the service; readTasks(true) is silent, so an empty list is not reported at
    // start.
    if (!applicationMode()) {
        m_switch->switchScheduler(false, true, true);
        m_config.readTasks(true);
    } else if (m_config.options().Mode == 1) {
        m_switch->switchScheduler(false, false, false);
    } else {
        m_switch->switchScheduler(true, false, false);
        m_config.readTasks(true);
    }
}

void ManagerSession::scheduledPass(int hour, int minute) {
    // The pass and each run it starts get the shared list snapshot; a later edit replaces the
    // list, so the snapshot's tasks stay valid.
    RunSchedulingPass(m_config.tasks(), hour, minute, m_config.context(), [this](int number, const TGBAKTask& task) {
        m_runs->start(true, number, task, m_config.options(), m_config.tasks());
    });
}

RunAlerts::Report ManagerSession::refreshRunStatus(bool canTell) {
    // All rows are refreshed against one clock reading, then collected in row order for the
    // alerts.
    m_tasks->refreshStatus(appClock().now());
    std::vector<TaskStatus> statuses;
    for (int row = 0; row < m_tasks->rowCount(); ++row)
        statuses.push_back(m_tasks->status(row));
    return m_alerts.update(statuses, canTell);
}
