/*
 * Builds and drives the manager's main window: a toolbar of buttons, a task list shown through
 * TaskIconProxy, a status bar, menus, and a tray icon with its own menu. The configuration, the
 * task model, the run controller and the scheduler switch all come from one ManagerSession made in
 * the constructor. The session loads the configuration, starts the scheduler and signals when the
 * run status is due. The window reflects the scheduler state in its title, its tray icon and its
 * Start and Stop items. Every close passes through closeEvent, and closeWindow then saves the
 * appearance, closes the log viewers and emits closed once.
 */
#include "TfMain.h"

#include "Artwork.h"
#include "Messages.h"
#include "TaskIconProxy.h"
#include "TfLogView.h"

#include "model/RunController.h"
#include "model/SchedulerSwitch.h"
#include "model/TaskListModel.h"

#include "core/ProgramFolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <tuple>

namespace {

// One toolbar button: its object name, its icon resource, its hint as "short|long" text, and its
// fixed x position.
struct ButtonSpec {
    const char* name;
    const char* glyph;
    const char* hint;
    int x;
};

// Each button is 30 wide, so 30-pixel steps put neighbours flush. The larger steps, 68 to 108, 108
// to 148 and 208 to 248, leave gaps between groups.
const ButtonSpec ToolButtons[] = {
    {"cmdNew", ":/icons/cmdnew.svg", "New|Use this command to create a new backup task.", 8},
    {"cmdProperties", ":/icons/cmdopen.svg", "Properties|Edit properties of current selection.", 38},
    {"cmdDelete", ":/icons/cmddelete.svg", "Delete|Delete selected task.", 68},
    {"cmdCopy", ":/icons/cmdcopy.svg", "Copy|Copy selected task to new task.", 108},
    {"cmdDisable", ":/icons/cmddisable.svg", "Disable|Disable selected task.", 148},
    {"cmdEnable", ":/icons/cmdenable.svg", "Enable|Enable selected task.", 178},
    {"cmdExecute", ":/icons/cmdexecute.svg", "Execute|Execute selected task.", 208},
    {"cmdLogView", ":/icons/cmdlog.svg", "Log file|Display last log file for selected task.", 248},
    {"cmdRestore", ":/icons/cmdrestore.svg", "Restore|Restore a backup of the selected task into a database.", 278},
};

// Returns the part before the first '|'. "New|Use this..." gives "New", and a hint without '|'
// comes back whole.
QString shortHint(const char* hint) {
    return QString::fromLatin1(hint).section(QLatin1Char('|'), 0, 0);
}

// Returns everything after the first '|', or the whole hint when there is none. It feeds the
// status bar and the accessible description.
QString longHint(const char* hint) {
    const QString text = QString::fromLatin1(hint);
    return text.contains(QLatin1Char('|')) ? text.section(QLatin1Char('|'), 1) : text;
}

// "Dele&te..." becomes "Delete...".
QString withoutMnemonic(const char* caption) {
    return QString::fromLatin1(caption).remove(QLatin1Char('&'));
}

// The wait cursor for the length of a command.
class WaitCursor {
public:
    // Pushes onto Qt's override cursor stack, and the destructor pops one. Nested uses therefore
    // stack, and any return from the scope restores the cursor.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

namespace {

// Copies the setup's service, gbak and installation settings into the session's places. The file
// paths come from configPath and runStatusPath.
ManagerSession::Places sessionPlaces(const ManagerSetup& setup) {
    ManagerSession::Places places;
    places.systemd = setup.systemd;
    places.gbakLocations = setup.gbakLocations;
    places.servicePoll = setup.servicePoll;
    places.serviceBound = setup.serviceBound;
    places.installation.quorsvc = setup.quorsvc;
    places.installation.privileged = setup.privileged;
    places.installation.pkexec = setup.pkexec;
    places.configPath = configPath();
    places.statusPath = runStatusPath();
    return places;
}

} // namespace

TfMain::TfMain(ManagerSetup setup, QWidget* parent)
    : QMainWindow(parent), m_setup(std::move(setup)),
      // A child of the window: its timers are found under it, and it goes with it.
      m_session(
          new ManagerSession(sessionPlaces(m_setup),
                             ManagerSession::Hooks{[this] { return checkSchedulerOptions(); },
                                                   [this](const QString& text) { Messages::error(this, text); },
                                                   [this](const QString& text) { Messages::information(this, text); }},
                             this)),
      m_config(m_session->config()), m_model(&m_session->tasks()), m_runs(&m_session->runs()),
      m_switch(&m_session->scheduler()) {
    // The wait cursor covers building, loading and the scheduler start, and it is restored when
    // the constructor returns.
    WaitCursor wait;
    setObjectName(QStringLiteral("TfMain"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowIcon(SvgIcon(QStringLiteral(":/icons/quorman.svg"), QSize(32, 32)));
    connect(m_session, &ManagerSession::runStatusDue, this, &TfMain::refreshRunStatus);
    connect(m_switch, &SchedulerSwitch::displayRefresh, this, &TfMain::displayRefresh);
    // While the service starts or stops, Start and Stop wait for its end and the pointer says so.
    connect(m_switch, &SchedulerSwitch::pendingChanged, this, [this](bool pending) {
        if (pending)
            setCursor(Qt::BusyCursor);
        else
            unsetCursor();
        // Start and Stop are enabled only while nothing is pending, so they are refreshed as soon
        // as the pending state changes.
        displayRefresh(m_switch->running());
    });

    buildWindow();

    // The default corner and the limit are those of the area the panels leave free: its right and bottom edges.
    const QRect area = availableArea();
    bool created = false;
    // QRect::right() is left + width - 1, so an area 1920 wide starting at 0 gives 1920. created
    // reports a newly made configuration, and applyAppearance then keeps the built defaults.
    m_session->load({area.right() + 1, area.bottom() + 1}, created);
    applyAppearance(created);

    // Open starts disabled. hideToTray and a minimise in application mode enable it again.
    m_mnuTrayShow->setEnabled(false);
    m_session->startScheduler();
    refreshTaskList(0);
    refreshRunStatus();
    // The tray icon is shown here only in application mode. runsMayEnd shows it in any mode when
    // the program waits for its runs before ending.
    if (applicationMode())
        m_tray->show();
    updateShutdownItem();
}

TfMain::~TfMain() = default;

void TfMain::buildWindow() {
    resize(539, 350);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar(central);
    layout->addWidget(m_toolBar);

    auto* icons = new TaskIconProxy(this);
    icons->setSourceModel(m_model);
    m_list = new QTreeView(central);
    m_list->setObjectName(QStringLiteral("lstMain"));
    m_list->setAccessibleName(QStringLiteral("Backup tasks"));
    m_list->setModel(icons);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(16, 16));
    m_list->header()->setSectionsClickable(false);
    m_list->header()->setSectionsMovable(false);
    const int widths[] = {60, 180, 180, 100, 100, 180, 180, 260, 130};
    // Ties the width table to the model's column count, so a new column cannot compile without a
    // width.
    static_assert(std::size(widths) == TaskListModel::ColumnCount);
    for (int column = 0; column < TaskListModel::ColumnCount; ++column)
        m_list->setColumnWidth(column, widths[column]);
    // Lets eventFilter turn Return and Enter on the list into Properties.
    m_list->installEventFilter(this);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfMain::updateSelectionItems);
    // A reload (start, options, a refresh) keeps the task selected that was selected; a task that is gone leaves
    // the first row selected.
    connect(m_list->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // Keeps the task number rather than the row, because the reload may reorder rows.
        m_keptSelection = rows.isEmpty() ? std::nullopt : std::optional(m_model->entry(rows.first().row()).number);
    });
    connect(m_list->model(), &QAbstractItemModel::modelReset, this, [this] {
        if (!m_keptSelection || m_model->rowCount() == 0)
            return;
        int row = 0;
        // Scans every row; if the number occurs twice, the last match wins. When nothing matches,
        // row stays 0.
        for (int at = 0; at < m_model->rowCount(); ++at) {
            if (m_model->entry(at).number == *m_keptSelection)
                row = at;
        }
        m_keptSelection.reset();
        // currentRowChanged fires only if the row differs from before, so updateSelectionItems is
        // also called directly.
        m_list->selectionModel()->setCurrentIndex(m_list->model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        updateSelectionItems();
    });
    // A double-click triggers the Properties action, found by object name.
    connect(m_list, &QTreeView::doubleClicked, this, [this] {
        if (QAction* properties = findChild<QAction*>(QStringLiteral("mnuBakProperties")))
            properties->trigger();
    });
    layout->addWidget(m_list, 1);
    setCentralWidget(central);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("panStatusBar"));
    m_statusBar->setSizeGripEnabled(true);
    setStatusBar(m_statusBar);

    // buildListMenu runs after buildMenus because it looks up the Backup menu's actions by object
    // name.
    buildMenus();
    buildTray();
    buildListMenu();
}

void TfMain::buildListMenu() {
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("mnuTaskPopup"));
    popup->setAccessibleName(QStringLiteral("Task"));
    for (const char* name : {"mnuBakProperties", "mnuBakExecute", "mnuBakLogFile", "mnuBakRestore"})
        popup->addAction(findChild<QAction*>(QString::fromLatin1(name)));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
        const QModelIndex row = m_list->indexAt(at);
        // A right-click on a row makes it current first, so the commands act on that row. On empty
        // space the current row stays.
        if (row.isValid())
            m_list->setCurrentIndex(row);
        popup->popup(m_list->viewport()->mapToGlobal(at));
    });
}

void TfMain::buildToolBar(QWidget* central) {
    m_toolBar = new QFrame(central);
    m_toolBar->setObjectName(QStringLiteral("panToolBar"));
    m_toolBar->setFixedHeight(45);
    auto* line = new QFrame(m_toolBar);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // 4000 pixels wide so the rule spans any window width; the frame clips the rest.
    line->setGeometry(0, 0, 4000, 2);
    for (const ButtonSpec& spec : ToolButtons) {
        auto* button = new QToolButton(m_toolBar);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setGeometry(spec.x, 8, 30, 30);
        button->setAutoRaise(true);
        button->setIconSize(QSize(26, 26));
        button->setIcon(SvgIcon(QString::fromLatin1(spec.glyph), QSize(26, 26)));
        button->setToolTip(shortHint(spec.hint));
        button->setStatusTip(longHint(spec.hint));
        button->setAccessibleName(shortHint(spec.hint));
        button->setAccessibleDescription(longHint(spec.hint));
    }
    auto button = [this](const char* name) { return m_toolBar->findChild<QToolButton*>(QString::fromLatin1(name)); };
    connect(button("cmdNew"), &QToolButton::clicked, this, &TfMain::commandNew);
    connect(button("cmdProperties"), &QToolButton::clicked, this, &TfMain::commandProperties);
    connect(button("cmdDelete"), &QToolButton::clicked, this, &TfMain::commandDelete);
    connect(button("cmdCopy"), &QToolButton::clicked, this, &TfMain::commandCopy);
    m_cmdDisable = button("cmdDisable");
    m_cmdEnable = button("cmdEnable");
    // Disable and Enable both run commandToggle.
    connect(m_cmdDisable, &QToolButton::clicked, this, &TfMain::commandToggle);
    connect(m_cmdEnable, &QToolButton::clicked, this, &TfMain::commandToggle);
    connect(button("cmdExecute"), &QToolButton::clicked, this, &TfMain::commandExecute);
    connect(button("cmdLogView"), &QToolButton::clicked, this, &TfMain::commandLogFile);
    connect(button("cmdRestore"), &QToolButton::clicked, this, &TfMain::commandRestore);
}

// The caption with its '&' is the menu text, and the tooltip drops the '&'. The hint reaches the
// status bar through the StatusTip events handled in event.
QAction* TfMain::addAction(QMenu* menu, const char* name, const char* caption, const char* hint) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(QString::fromLatin1(hint));
    action->setToolTip(withoutMnemonic(caption));
    return action;
}

void TfMain::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));
    bar->setAccessibleName(QStringLiteral("Main menu"));

    // A menu's popup speaks its own name, not the caption of its menu bar item.
    auto addMenu = [bar](const char* name, const char* caption, const char* hint) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(caption));
        menu->setObjectName(QString::fromLatin1(name));
        menu->setAccessibleName(withoutMnemonic(caption));
        menu->menuAction()->setStatusTip(QString::fromLatin1(hint));
        return menu;
    };

    QMenu* backup = addMenu("mnuBackup", "&Backup", "Backup Menu.");
    connect(addAction(backup, "mnuBakNew", "&New", "Use this command to create a new backup task."),
            &QAction::triggered, this, &TfMain::commandNew);
    connect(addAction(backup, "mnuBakProperties", "Pr&operties...", "Edit properties of current selection."),
            &QAction::triggered, this, &TfMain::commandProperties);
    QAction* del = addAction(backup, "mnuBakDelete", "Dele&te...", "Delete selected task.");
    del->setShortcut(QKeySequence::Delete);
    connect(del, &QAction::triggered, this, &TfMain::commandDelete);
    backup->addSeparator();
    connect(addAction(backup, "Copy1", "&Copy", "Copy selected task to new task."), &QAction::triggered, this,
            &TfMain::commandCopy);
    backup->addSeparator();
    m_mnuBakDisable = addAction(backup, "mnuBakDisable", "&Disable", "Disable selected task.");
    m_mnuBakEnable = addAction(backup, "mnuBakEnable", "&Enable", "Enable selected task.");
    connect(m_mnuBakDisable, &QAction::triggered, this, &TfMain::commandToggle);
    connect(m_mnuBakEnable, &QAction::triggered, this, &TfMain::commandToggle);
    connect(addAction(backup, "mnuBakExecute", "Exe&cute Now!", "Execute selected task."), &QAction::triggered, this,
            &TfMain::commandExecute);
    backup->addSeparator();
    connect(addAction(backup, "mnuBakLogFile", "&Log file", "Display last log file for the selected task."),
            &QAction::triggered, this, &TfMain::commandLogFile);
    connect(addAction(backup, "mnuBakRestore", "&Restore...", "Restore a backup of the selected task into a database."),
            &QAction::triggered, this, &TfMain::commandRestore);
    backup->addSeparator();
    // These Start and Stop items join the tray's in shared lists, so displayRefresh updates all of
    // them. Their triggered connections are made in buildTray once both menus have added theirs.
    m_startItems << addAction(backup, "mnuBakStart", "&Start", "Start scheduler execution.");
    m_stopItems << addAction(backup, "mnuBakStop", "Sto&p", "Stop scheduler execution.");
    backup->addSeparator();
    connect(addAction(backup, "mnuBakExit", "E&xit", "Close scheduler."), &QAction::triggered, this,
            &TfMain::commandExit);
    // Shown only when updateShutdownItem finds application mode and no tray.
    m_mnuBakShutDown = addAction(backup, "mnuBakShutDown", "Shut&down", "Shutdown scheduler.");
    connect(m_mnuBakShutDown, &QAction::triggered, this, [this] { shutDown(); });
    // A tray host may come or go while the program runs.
    connect(backup, &QMenu::aboutToShow, this, &TfMain::updateShutdownItem);

    QMenu* view = addMenu("mnuView", "&View", "View Menu.");
    m_mnuViewToolBar = addAction(view, "mnuViewToolBar", "&Toolbar", "Hide or display the toolbar.");
    m_mnuViewStatusbar = addAction(view, "mnuViewStatusbar", "&Statusbar", "Hide or display the statusbar.");
    for (QAction* item : {m_mnuViewToolBar, m_mnuViewStatusbar}) {
        // Both start checked to match the visible bars, and applyAppearance overwrites them from a
        // loaded configuration.
        item->setCheckable(true);
        item->setChecked(true);
    }
    connect(m_mnuViewToolBar, &QAction::triggered, this, &TfMain::toggleToolBar);
    connect(m_mnuViewStatusbar, &QAction::triggered, this, &TfMain::toggleStatusBar);
    view->addSeparator();
    connect(addAction(view, "mnuViewOptions", "&Options...", "Customize scheduler options."), &QAction::triggered, this,
            &TfMain::commandOptions);

    QMenu* help = addMenu("mnuHelp", "&Help", "Help Menu.");
    QAction* topics = addAction(help, "mnuHelpTopics", "Help &Topics", "Open Help.");
    topics->setShortcut(QKeySequence(Qt::Key_F1));
    connect(topics, &QAction::triggered, this, &TfMain::commandHelp);
    help->addSeparator();
    connect(addAction(help, "mnuHelpAbout", "&About...", "Display program information."), &QAction::triggered, this,
            &TfMain::commandAbout);
}

void TfMain::buildTray() {
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("mnuTrayBar"));
    m_trayMenu->setAccessibleName(QStringLiteral("Quorvel"));
    m_mnuTrayShow = addAction(m_trayMenu, "mnuTrayShow", "Ope&n", "Display scheduler main window.");
    connect(m_mnuTrayShow, &QAction::triggered, this, &TfMain::showMainWindow);
    m_trayMenu->addSeparator();
    m_startItems << addAction(m_trayMenu, "mnuTrayStart", "&Start", "Start scheduler execution.");
    m_stopItems << addAction(m_trayMenu, "mnuTrayStop", "Sto&p", "Stop scheduler execution.");
    // Connects all four Start and Stop items, those of the menu bar and of the tray, to one
    // handler.
    for (QAction* item : m_startItems + m_stopItems)
        connect(item, &QAction::triggered, this, &TfMain::commandStartStop);
    m_trayMenu->addSeparator();
    connect(addAction(m_trayMenu, "mnuTrayOptions", "&Options...", "Customize scheduler options."), &QAction::triggered,
            this, &TfMain::commandOptions);
    m_trayMenu->addSeparator();
    connect(addAction(m_trayMenu, "mnuTrayShutDown", "Shut&down", "Shutdown scheduler."), &QAction::triggered, this,
            [this] { shutDown(); });

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("GBAKTrayBar"));
    m_tray->setContextMenu(m_trayMenu);
    m_tray->setToolTip(QStringLiteral("Quorvel"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // StatusNotifierItem hosts give a single click (Trigger) and never a double-click.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            showMainWindow();
    });
    // Puts the Start and Stop items into the stopped state before any scheduler state is known.
    displayRefresh(false);
}

void TfMain::applyAppearance(bool created) {
    // A new configuration has no saved look, so the built size and the visible bars stay.
    if (created)
        return;
    const Appearance& look = m_config.appearance();
    m_mnuViewToolBar->setChecked(look.ToolBar);
    m_mnuViewStatusbar->setChecked(look.StatusBar);
    m_toolBar->setVisible(look.ToolBar);
    m_statusBar->setVisible(look.StatusBar);
    resize(look.Width, look.Height);
    // Under Wayland the compositor places windows; elsewhere the whole frame, title bar included, stays inside
    // the free area's right and bottom edges.
    if (CompositorPlacesWindows())
        return;
    const QRect area = availableArea();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    // Clamps only from above so the frame fits. With an area right edge of 1919, width 539 and
    // border 4, left is at most 1920 - 539 - 8 = 1373. A saved position left of the area is kept.
    const int left = std::min(look.Left, area.right() + 1 - look.Width - 2 * border);
    // With area bottom 1079, height 350, a 30-pixel title bar and border 4, top is at most 1080 -
    // 350 - 30 - 4 = 696.
    const int top = std::min(look.Top, area.bottom() + 1 - look.Height - titleBar - border);
    move(left, top);
}

QRect TfMain::availableArea() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 by 768 area is assumed.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TfMain::switchScheduler(bool forceStop, bool service, bool queryOnly) {
    WaitCursor wait;
    // The flags go unchanged to SchedulerSwitch, under a wait cursor.
    m_switch->switchScheduler(forceStop, service, queryOnly);
}

void TfMain::displayRefresh(bool running) {
    const QString title = QString::fromStdString(m_config.options().Title);
    setWindowTitle(running ? title + QStringLiteral(" [Running]") : title);
    // Redrawn only when it changes: the status refresh comes here every minute.
    if (m_trayShowsRunning != running) {
        m_tray->setIcon(
            SvgIcon(running ? QStringLiteral(":/icons/tray-running.svg") : QStringLiteral(":/icons/tray-stopped.svg"),
                    QSize(32, 32)));
        m_trayShowsRunning = running;
    }
    // The tooltip holds the title, then the latest alert and the finishing notice, each on its own
    // line. It is set only when it differs from the current one.
    QString tip = m_alert.isEmpty() ? windowTitle() : windowTitle() + QStringLiteral("\n") + m_alert;
    if (m_endWhenIdle)
        tip += QStringLiteral("\nFinishing a backup; the program ends after it.");
    if (m_tray->toolTip() != tip)
        m_tray->setToolTip(tip);
    const bool pending = m_switch->pending();
    // Start shows only while stopped and Stop only while running. Neither can be used while a
    // switch is pending.
    for (QAction* item : m_startItems) {
        item->setEnabled(!running && !pending);
        item->setVisible(!running);
    }
    for (QAction* item : m_stopItems) {
        item->setEnabled(running && !pending);
        item->setVisible(running);
    }
}

void TfMain::refreshRunStatus() {
    // The session is told whether the tray is visible. Each notice it returns pops up as a tray
    // warning, and the latest one stays in the tooltip.
    const RunAlerts::Report report = m_session->refreshRunStatus(m_tray->isVisible());
    for (const std::string& notice : report.notices)
        m_tray->showMessage(QString::fromStdString(m_config.options().Title), QString::fromStdString(notice),
                            QSystemTrayIcon::Warning);
    m_alert = QString::fromStdString(report.latest);
    displayRefresh(m_switch->running());
}

void TfMain::showMainWindow() {
    // A minimised window needs showNormal; show alone would leave it minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    m_mnuTrayShow->setEnabled(false);
}

bool TfMain::trayAvailable() const {
    // A trayAvailable hook in the setup takes the place of Qt's own check.
    return m_setup.trayAvailable ? m_setup.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfMain::updateShutdownItem() {
    // Shutdown is offered only when Exit would leave the program running with no tray to end it
    // from.
    const bool offered = applicationMode() && !trayAvailable();
    m_mnuBakShutDown->setVisible(offered);
    m_mnuBakShutDown->setEnabled(offered);
}

void TfMain::hideToTray() {
    // Without a tray the window could not be brought back: it is minimised instead.
    if (trayAvailable())
        hide();
    else
        showMinimized();
    m_mnuTrayShow->setEnabled(true);
}

// m_closing lets closeEvent skip both the tray and the question. It is cleared again after close
// returns, whether or not the close was accepted.
void TfMain::shutDown(bool ask) {
    if (ask && !runsMayEnd())
        return;
    m_closing = true;
    close();
    m_closing = false;
}

// Gives true when the close may go on: the window is already closed, no run is active, or the user
// stops the runs. Answer 0 finishes in the background, 1 stops the runs, and 2 cancels. The close
// box also gives 2, because choose falls back to the last button.
bool TfMain::runsMayEnd() {
    if (m_closed || m_runs->active() == 0)
        return true;
    const int answer = Messages::choose(
        this, QStringLiteral("A backup is still running. Let it finish in the background, or stop it now?"),
        {QStringLiteral("Finish in background"), QStringLiteral("Stop backup"), QStringLiteral("Cancel")});
    if (answer == 2)
        return false;
    if (answer == 1) {
        WaitCursor wait;
        // Zero grace: the runs are ended at once.
        m_runs->finish(std::chrono::milliseconds(0));
        return true;
    }
    // No new backups start; the window goes, the tray tells what is going on, and the program ends after the runs.
    if (applicationMode())
        switchScheduler(true, false, false);
    // Returns false for "Finish in background" as well. The window leaves now, and the close
    // happens later through the idle watch.
    m_endWhenIdle = true;
    m_tray->show();
    displayRefresh(m_switch->running());
    if (trayAvailable())
        hide();
    else
        showMinimized();
    // The watch is made once and restarted on later calls. Every 200 ms it checks for active runs,
    // and at zero it stops and shuts down without asking.
    if (!m_idleWatch) {
        m_idleWatch = new QTimer(this);
        m_idleWatch->setObjectName(QStringLiteral("tmrIdleWatch"));
        m_idleWatch->setInterval(200);
        connect(m_idleWatch, &QTimer::timeout, this, [this] {
            if (m_runs->active() != 0)
                return;
            m_idleWatch->stop();
            shutDown(false);
        });
    }
    m_idleWatch->start();
    return false;
}

void TfMain::commandExit() {
    if (applicationMode())
        leaveToBackground();
    else
        close();
}

void TfMain::leaveToBackground() {
    updateShutdownItem();
    // The no-tray notice is given only once per window.
    if (!trayAvailable() && !m_toldMinimised) {
        m_toldMinimised = true;
        Messages::information(this, QStringLiteral("There is no notification area: the scheduler keeps running while "
                                                   "the window is minimised. Backup, Shutdown ends it."));
    }
    hideToTray();
}

// Application mode sends an ordinary close to the tray or the taskbar. In other modes an ordinary
// close asks runsMayEnd. A close from shutDown skips both checks.
void TfMain::closeEvent(QCloseEvent* event) {
    if (applicationMode() && !m_closing) {
        event->ignore();
        leaveToBackground();
        return;
    }
    if (!m_closing && !runsMayEnd()) {
        event->ignore();
        return;
    }
    closeWindow();
    event->accept();
}

void TfMain::closeWindow() {
    // m_closed makes this run only once, since a later shutDown or quit signal can close again.
    if (m_closed)
        return;
    m_closed = true;
    // In application mode the scheduler is stopped before the window goes.
    if (applicationMode())
        switchScheduler(true, false, false);
    Appearance look;
    look.ToolBar = m_mnuViewToolBar->isChecked();
    look.StatusBar = m_mnuViewStatusbar->isChecked();
    look.Height = height();
    look.Width = width();
    look.Left = x();
    look.Top = y();
    // A failed save is ignored, and the window closes either way.
    std::ignore = m_config.saveAppearance(look);
    // Viewers that were already closed have freed themselves, and their QPointer is null.
    for (const QPointer<TfLogView>& viewer : m_viewers) {
        if (!viewer)
            continue;
        if (viewer->isMinimized() || viewer->isMaximized())
            viewer->showNormal();
        viewer->close();
    }
    m_tray->hide();
    // closed is the signal ManagerProgram connects to quitting the application.
    emit closed();
}

void TfMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !applicationMode())
        return;
    if (isMinimized()) {
        // The hide is deferred with a zero timer so the state change finishes first. Without a
        // tray the window stays minimised.
        if (trayAvailable())
            QTimer::singleShot(0, this, &QWidget::hide);
        m_mnuTrayShow->setEnabled(true);
    } else {
        m_mnuTrayShow->setEnabled(false);
    }
}

bool TfMain::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // The status bar shows the long part of the hint after one blank.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        m_statusBar->showMessage(tip.isEmpty() ? QString() : QStringLiteral(" ") + tip);
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        // activated lets ManagerProgram close the splash once the window is active. Focus goes to
        // the list so keys reach it.
        emit activated();
        m_list->setFocus();
    }
    return QMainWindow::event(event);
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QAction* properties = findChild<QAction*>(QStringLiteral("mnuBakProperties")))
                properties->trigger();
            // Return and Enter are consumed even when no properties action is found, so the list
            // never receives them.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMain::toggleToolBar(bool on) {
    m_toolBar->setVisible(on);
}

void TfMain::toggleStatusBar(bool on) {
    m_statusBar->setVisible(on);
}
