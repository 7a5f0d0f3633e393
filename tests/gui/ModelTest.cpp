// The manager's model layer without a window: list texts and order, the minute timer, the scheduler switch.
#include "GuiFixture.h"
#include "core/RunStatusFile.h"

#include "core/TaskText.h"
#include "core/Trace.h"
#include "model/ConfigController.h"
#include "model/ManagerSession.h"
#include "model/OptionsForm.h"
#include "model/RunAlerts.h"
#include "model/RunController.h"
#include "model/SchedulerSwitch.h"
#include "model/SchedulerTimer.h"
#include "model/TaskListModel.h"

#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "scheduler/MinuteLoop.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>

using quorman::ServiceState;
using namespace std::chrono_literals;

namespace {

const char* const ThreeTasks =
    "[Options]\n"
    "[Task2]\nDatabase=/db/two.fdb\nFile=1\nDevice=1\nLocalFldr=/backup\nDeviceName=/dev/st0\n"
    "Plain=1\nSmart=1\nTime=0\nMinute=5\nEnabled=1\nLogFile=0\nLogFileName=/x.log\n"
    "[Task10]\nDatabase=/db/ten.fdb\nDevice=1\nDeviceName=/dev/st0\nSmart=1\nTime=12\n"
    "Minute=0\nLogFile=1\nLogFileName=/logs/ten.log\nEMail=1\nAddress=dba@example.org\n"
    "[Task9]\nDatabase=/db/nine.fdb\nTime=23\nMinute=59\nEMail=0\nAddress=a@b\n";

// A pass recorder for the minute timer.
struct Passes {
    QList<QPair<int, int>> minutes;
    SchedulerTimer::Pass pass() {
        return [this](int hour, int minute) { minutes.append({hour, minute}); };
    }
};

// A scheduler switch on the service of the folder's fake systemctl, polling it every 50 ms for at most bound,
// with every task loaded, the options accepted and the errors it shows collected.
struct ServiceSwitchRig {
    explicit ServiceSwitchRig(const GuiFolder& folder, std::chrono::milliseconds bound = 10s)
        : timer(passes.pass(), nullptr), service(quorman::MakeAsyncServiceControl(folder.systemd())),
          control(options, timer, *service,
                  {[] { return true; }, [] { return true; }, [this](const QString& text) { errors << text; }}) {
        control.setPolling(50ms, bound);
    }

    SchedulerOptions options;
    Passes passes;
    SchedulerTimer timer;
    std::unique_ptr<quorman::AsyncServiceControl> service;
    QStringList errors;
    SchedulerSwitch control;
};

// The start and stop verbs that the fake systemctl received, in their order.
QStringList sentVerbs(const GuiFolder& folder) {
    QStringList verbs;
    for (QString line : QString::fromStdString(folder.systemctlLog()).split(QLatin1Char('\n'))) {
        line.remove(QRegularExpression("^(--\\S+ )+"));
        if (line.startsWith(QLatin1String("start ")) || line.startsWith(QLatin1String("stop ")))
            verbs << line.section(QLatin1Char(' '), 0, 0);
    }
    return verbs;
}

// What the timer does when it fires.
void fire(SchedulerTimer& timer) {
    QVERIFY(QMetaObject::invokeMethod(&timer.timer(), "timeout"));
}

} // namespace

class ModelTest : public QObject {
    Q_OBJECT
private slots:
    void timeTexts_data();
    void timeTexts();
    void listOrderAndCells();
    void lastAndNextRunColumns();
    void timerPassesAtMinuteBoundaries();
    void switchInProcess();
    void switchServiceStates_data();
    void switchServiceStates();
    void switchServicePendingBeyondBound();
    void switchReturnsWhileTheServiceMoves();
    void stopAskedWhileTheServiceStarts();
    void requestsWhilePending_data();
    void requestsWhilePending();
    void proxyPortTexts_data();
    void proxyPortTexts();
    void optionsFormRoundTrip();
    void alertRules();
    void sessionWithoutAWindow();
};

void ModelTest::timeTexts_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << 0 << 5 << "0.05 am";
    QTest::newRow("morning") << 9 << 30 << "9.30 am";
    QTest::newRow("noon") << 12 << 0 << "12.00 pm";
    QTest::newRow("afternoon") << 13 << 7 << "1.07 pm";
    QTest::newRow("last minute") << 23 << 59 << "11.59 pm";
}

void ModelTest::timeTexts() {
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(TaskTimeText(hour, minute)), text);
}

void ModelTest::listOrderAndCells() {
    GuiFolder folder(ThreeTasks);
    ConfigController config(configPath());
    TaskListModel model(config, folder.file("QUORVEL.STATUS"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(config.readTasks(true));
    model.reload();
    QCOMPARE(model.rowCount(), 3);
    auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(QStringList({cell(0, 0), cell(1, 0), cell(2, 0)}), QStringList({"10", "2", "9"}));
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Backup plan"));
    // Task 10: device target, smart set, run log and e-mail on.
    QCOMPARE(QStringList({cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4), cell(0, 5), cell(0, 6)}),
             QStringList({"/db/ten.fdb", "/dev/st0", "12.00 pm", "Smart set", "/logs/ten.log", "dba@example.org"}));
    // Task 2: file and device on shows the folder, plain and smart on shows the plain set; logging off.
    QCOMPARE(QStringList({cell(1, 2), cell(1, 3), cell(1, 4), cell(1, 5)}),
             QStringList({"/backup", "0.05 am", "Plain set", ""}));
    // Task 9: no target, no plan, e-mail off; no Enabled key counts as disabled.
    QCOMPARE(QStringList({cell(2, 2), cell(2, 3), cell(2, 4), cell(2, 6)}), QStringList({"", "11.59 pm", "", ""}));
    QCOMPARE(model.index(1, 0).data(TaskListModel::EnabledRole).toBool(), true);
    QCOMPARE(model.index(2, 0).data(TaskListModel::EnabledRole).toBool(), false);
    QCOMPARE(model.rowOfNumber(9), 2);
    QCOMPARE(model.rowOfNumber(4), -1);
}

// Four tasks backing up to a device (so every day) at 12.00, 0.05 and 6.00, the last one disabled; at 13.00 the
// status file knows a good run of the first and a failed one of the second.
void ModelTest::lastAndNextRunColumns() {
    GuiFolder folder("[Options]\n"
                     "[Task1]\nDatabase=/db/a.fdb\nDevice=1\nDeviceName=/dev/st0\nTime=12\nMinute=0\nEnabled=1\n"
                     "[Task2]\nDatabase=/db/b.fdb\nDevice=1\nDeviceName=/dev/st0\nTime=0\nMinute=5\nEnabled=1\n"
                     "[Task3]\nDatabase=/db/c.fdb\nDevice=1\nDeviceName=/dev/st0\nTime=6\nMinute=0\nEnabled=1\n"
                     "[Task4]\nDatabase=/db/d.fdb\nDevice=1\nDeviceName=/dev/st0\nTime=23\nMinute=59\n");
    FixedClock clock(fromLocal(2026, 12, 13, 13, 0, 0));
    setAppClock(&clock);
    const RunStatusFile file(folder.file("QUORVEL.STATUS"));
    auto record = [](TimePoint started, RunResult result, const std::string& error) {
        RunStatusRecord r;
        r.started = started;
        r.ended = started + 83s;
        r.duration = 83'250ms;
        r.result = result;
        r.firstError = error;
        return r;
    };
    QVERIFY(file.record(1, record(fromLocal(2026, 12, 13, 12, 0, 5), RunResult::OK, "")));
    QVERIFY(file.record(2, record(fromLocal(2026, 12, 13, 0, 5, 3), RunResult::Errors, "Zip step: Zip not wrote.")));
    QVERIFY(file.countFrom(3, fromLocal(2026, 12, 12, 9, 0, 0), true)); // task 3 exists since the day before

    ConfigController config(configPath());
    QVERIFY(config.readTasks(true));
    TaskListModel model(config, folder.file("QUORVEL.STATUS"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reload();
    auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
    auto state = [&](int row) {
        return model.index(row, TaskListModel::LastRun).data(TaskListModel::RunStateRole).toInt();
    };
    QCOMPARE(model.headerData(TaskListModel::LastRun, Qt::Horizontal).toString(), QStringLiteral("Last run"));
    QCOMPARE(model.headerData(TaskListModel::NextRun, Qt::Horizontal).toString(), QStringLiteral("Next run"));

    QVERIFY2(text(0, TaskListModel::LastRun).endsWith(" OK (1 min 23 s)"), qPrintable(text(0, TaskListModel::LastRun)));
    QCOMPARE(state(0), int(TaskListModel::RunOk));
    QVERIFY(text(1, TaskListModel::LastRun).contains(" Errors ("));
    QCOMPARE(state(1), int(TaskListModel::RunFailed));
    QCOMPARE(model.index(1, TaskListModel::LastRun).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Zip step: Zip not wrote."));
    QVERIFY2(text(2, TaskListModel::LastRun).startsWith("Missed ("), qPrintable(text(2, TaskListModel::LastRun)));
    QCOMPARE(state(2), int(TaskListModel::RunMissed));
    QCOMPARE(text(3, TaskListModel::LastRun), QString());
    QCOMPARE(state(3), int(TaskListModel::NoRun));
    // Next runs: tomorrow for the three that passed today, none for the disabled task.
    QVERIFY(!text(0, TaskListModel::NextRun).isEmpty());
    QCOMPARE(model.status(0).nextRun, std::optional(fromLocal(2026, 12, 14, 12, 0)));
    QCOMPARE(model.status(2).nextRun, std::optional(fromLocal(2026, 12, 14, 6, 0)));
    QCOMPARE(text(3, TaskListModel::NextRun), QString());

    // A refresh a minute later that finds nothing changed announces nothing.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    clock.advance(1min);
    model.refreshStatus(clock.now());
    QCOMPARE(changed.count(), 0);

    // A run of task 3 ends: the next refresh no longer calls it missed, and announces that row only.
    QVERIFY(file.record(3, record(fromLocal(2026, 12, 13, 13, 0, 0), RunResult::OK, "")));
    model.refreshStatus(clock.now());
    QCOMPARE(changed.count(), 1);
    const QList<QVariant> announced = changed.takeFirst();
    QCOMPARE(announced.at(0).toModelIndex(), model.index(2, TaskListModel::LastRun));
    QCOMPARE(announced.at(1).toModelIndex(), model.index(2, TaskListModel::NextRun));
    QCOMPARE(state(2), int(TaskListModel::RunOk));
    setAppClock(nullptr);
}

void ModelTest::timerPassesAtMinuteBoundaries() {
    FixedClock clock(fromLocal(2024, 3, 8, 21, 59, 50));
    setAppClock(&clock);
    Passes passes;
    QObject owner;
    SchedulerTimer timer(passes.pass(), &owner);
    QCOMPARE(timer.timer().objectName(), QStringLiteral("tmrGBAK"));
    timer.start();
    QVERIFY(timer.timer().isActive());
    QVERIFY(timer.timer().remainingTime() <= 10'000);
    clock.advance(10s);
    fire(timer);
    clock.advance(1s);
    fire(timer); // the same minute again: no second pass
    clock.advance(60s);
    fire(timer);
    QCOMPARE(passes.minutes, (QList<QPair<int, int>>{{22, 0}, {22, 1}}));
    QVERIFY(timer.timer().isActive());
    timer.stop();
    QVERIFY(!timer.timer().isActive());
    setAppClock(nullptr);
}

void ModelTest::switchInProcess() {
    GuiFolder folder("[Options]\n");
    SchedulerOptions options;
    Passes passes;
    SchedulerTimer timer(passes.pass(), nullptr);
    auto service = quorman::MakeAsyncServiceControl(folder.systemd());
    bool tasksLoad = false;
    int checks = 0;
    QStringList errors;
    SchedulerSwitch control(
        options, timer, *service,
        {[&] { return tasksLoad; }, [&] { return ++checks, true; }, [&](const QString& text) { errors << text; }});
    QSignalSpy refreshed(&control, &SchedulerSwitch::displayRefresh);
    control.switchScheduler(false, false, false); // no tasks: stays stopped, the options are not checked
    QVERIFY(!control.running());
    QCOMPARE(checks, 0);
    tasksLoad = true;
    control.switchScheduler(false, false, false);
    QVERIFY(control.running() && timer.active());
    control.switchScheduler(true, false, false);
    QVERIFY(!control.running() && !timer.active());
    QCOMPARE(refreshed.count(), 3);
    QCOMPARE(refreshed.last().first().toBool(), false);
    QVERIFY(errors.isEmpty());
}

void ModelTest::switchServiceStates_data() {
    QTest::addColumn<QString>("installedAs"); // empty: no unit
    QTest::addColumn<bool>("managerShows");   // the manager's flag before the command
    QTest::addColumn<bool>("forceStop");
    QTest::addColumn<bool>("queryOnly");
    QTest::addColumn<bool>("runningAfter");
    QTest::addColumn<QString>("verbSent"); // start, stop or nothing
    QTest::addColumn<QString>("error");
    QTest::newRow("not installed") << "" << false << false << true << false << ""
                                   << "Quorvel service is not installed.";
    QTest::newRow("query running") << "active" << false << false << true << true << ""
                                   << "";
    QTest::newRow("query start pending") << "activating" << false << false << true << true << ""
                                         << "";
    QTest::newRow("start") << "inactive" << false << false << false << true << "start"
                           << "";
    QTest::newRow("stop") << "active" << true << false << false << false << "stop"
                          << "";
    QTest::newRow("stopped behind the manager") << "failed" << true << false << false << false << ""
                                                << "";
    QTest::newRow("started behind the manager") << "active" << false << false << false << true << ""
                                                << "";
    QTest::newRow("force stop of a stopped one") << "inactive" << false << true << false << false << ""
                                                 << "";
    QTest::newRow("start refused") << "inactive" << false << false << false << false << "start"
                                   << "Quorvel service start fail.";
}

void ModelTest::switchServiceStates() {
    QFETCH(QString, installedAs);
    QFETCH(bool, managerShows);
    QFETCH(bool, forceStop);
    QFETCH(bool, queryOnly);
    QFETCH(bool, runningAfter);
    QFETCH(QString, verbSent);
    QFETCH(QString, error);
    GuiFolder folder("[Options]\n");
    if (!installedAs.isEmpty())
        folder.installService(installedAs.toStdString());
    if (QString(QTest::currentDataTag()) == QLatin1String("start refused"))
        writeFile(folder.file("systemd/fail-start"), "");
    ServiceSwitchRig rig(folder);
    SchedulerSwitch& control = rig.control;
    QStringList& errors = rig.errors;
    if (managerShows) {
        // Bring the flag to "running" the way the manager does: a query of a running service.
        folder.setServiceState("active");
        control.switchScheduler(false, true, true);
        folder.setServiceState(installedAs.toStdString());
    }
    const std::string before = folder.systemctlLog();
    control.switchScheduler(forceStop, true, queryOnly);
    QTRY_VERIFY_WITH_TIMEOUT(!control.pending(), 10'000);
    QCOMPARE(control.running(), runningAfter);
    const QString sent = QString::fromStdString(folder.systemctlLog().substr(before.size()));
    const QString expected = verbSent.isEmpty() ? QString() : verbSent + QStringLiteral(" quorsvc.service");
    // The verbs sent, without systemctl's options before them.
    QStringList verbs;
    for (QString line : sent.split(QLatin1Char('\n'))) {
        line.remove(QRegularExpression("^(--\\S+ )+"));
        if (line.startsWith(QLatin1String("start ")) || line.startsWith(QLatin1String("stop ")))
            verbs << line;
    }
    QCOMPARE(verbs.join(QString()), expected);
    QCOMPARE(errors.join(QString()), error);
}

void ModelTest::switchServicePendingBeyondBound() {
    GuiFolder folder("[Options]\n");
    folder.installService("inactive");
    writeFile(folder.file("systemd/state-after-start"), "activating\n");
    ServiceSwitchRig rig(folder, 1s);
    SchedulerSwitch& control = rig.control;
    QStringList& errors = rig.errors;
    control.switchScheduler(false, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(!control.pending(), 10'000);
    QCOMPARE(errors, QStringList({"Quorvel service start fail."}));
    QVERIFY(!control.running());
    // The next command sees the service starting and only shows it.
    control.switchScheduler(false, true, false);
    QVERIFY(!control.pending());
    QVERIFY(control.running());
    QCOMPARE(errors.size(), 1);
}

// The start and the stop of the service are asked for and watched from the event loop: the caller has control back
// at once, nothing else has run meanwhile, and the switch tells that it is pending until the service got there.
void ModelTest::switchReturnsWhileTheServiceMoves() {
    GuiFolder folder("[Options]\n");
    folder.installService("inactive");
    ServiceSwitchRig rig(folder);
    SchedulerSwitch& control = rig.control;
    QStringList& errors = rig.errors;
    QSignalSpy pending(&control, &SchedulerSwitch::pendingChanged);
    QSignalSpy refreshed(&control, &SchedulerSwitch::displayRefresh);
    for (const bool start : {true, false}) {
        bool ranMeanwhile = false;
        QTimer::singleShot(0, &control, [&ranMeanwhile] { ranMeanwhile = true; });
        control.switchScheduler(false, true, false);
        QVERIFY(!ranMeanwhile);
        QCOMPARE(control.running(), !start);
        QVERIFY(control.pending());
        QCOMPARE(control.phase(), start ? SchedulerSwitch::Phase::Starting : SchedulerSwitch::Phase::Stopping);
        QCOMPARE(pending.count(), 1);
        QCOMPARE(pending.takeFirst().first().toBool(), true);
        QCOMPARE(refreshed.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!control.pending(), 10'000);
        QVERIFY(ranMeanwhile);
        QCOMPARE(control.running(), start);
        QCOMPARE(pending.count(), 1);
        QCOMPARE(pending.takeFirst().first().toBool(), false);
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(refreshed.takeFirst().first().toBool(), start);
    }
    QCOMPARE(sentVerbs(folder), QStringList({"start", "stop"}));
    QVERIFY(errors.isEmpty());
}

// The forced stop of a minute pass, a window close or a signal that comes while the service starts is carried out
// once the start has ended.
void ModelTest::stopAskedWhileTheServiceStarts() {
    GuiFolder folder("[Options]\n");
    folder.installService("inactive");
    ServiceSwitchRig rig(folder);
    SchedulerSwitch& control = rig.control;
    QStringList& errors = rig.errors;
    QSignalSpy refreshed(&control, &SchedulerSwitch::displayRefresh);
    QTimer::singleShot(0, &control, [&control] { control.switchScheduler(true, true, false); });
    control.switchScheduler(false, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 2, 10'000);
    QCOMPARE(refreshed.at(0).first().toBool(), true);
    QCOMPARE(refreshed.at(1).first().toBool(), false);
    QCOMPARE(sentVerbs(folder), QStringList({"start", "stop"}));
    QVERIFY(!control.running());
    QCOMPARE(readFile(folder.file("systemd/systemctl.state")), std::string("inactive\n"));
    QVERIFY(errors.isEmpty());
}

void ModelTest::requestsWhilePending_data() {
    QTest::addColumn<bool>("running");      // the service when the first request comes: it is then stopped
    QTest::addColumn<QStringList>("asked"); // while that one is pending: "stop" (forced), "toggle", "query"
    QTest::addColumn<QStringList>("verbs"); // sent to systemd, the first request's included
    QTest::addColumn<bool>("runningAfter");
    QTest::newRow("stop during a start") << false << QStringList{"stop"} << QStringList{"start", "stop"} << false;
    // The window showed the scheduler stopped: the toggle asked for a start, which finds it running.
    QTest::newRow("toggle during a start") << false << QStringList{"toggle"} << QStringList{"start"} << true;
    QTest::newRow("toggle, then stop, during a start")
        << false << QStringList{"toggle", "stop"} << QStringList{"start", "stop"} << false;
    QTest::newRow("stop, then toggle, during a start")
        << false << QStringList{"stop", "toggle"} << QStringList{"start", "stop"} << false;
    QTest::newRow("stop, then query, during a start")
        << false << QStringList{"stop", "query"} << QStringList{"start", "stop"} << false;
    QTest::newRow("query during a start") << false << QStringList{"query"} << QStringList{"start"} << true;
    // The window showed it running: the toggle asked for a stop, which finds it stopped.
    QTest::newRow("toggle during a stop") << true << QStringList{"toggle"} << QStringList{"stop"} << false;
    QTest::newRow("two stops during a stop") << true << QStringList{"stop", "stop"} << QStringList{"stop"} << false;
}

// What becomes of the requests that come while a start or a stop of the service is pending.
void ModelTest::requestsWhilePending() {
    QFETCH(bool, running);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, verbs);
    QFETCH(bool, runningAfter);
    GuiFolder folder("[Options]\n");
    folder.installService(running ? "active" : "inactive");
    ServiceSwitchRig rig(folder);
    SchedulerSwitch& control = rig.control;
    QStringList& errors = rig.errors;
    control.switchScheduler(false, true, true);
    QCOMPARE(control.running(), running);
    control.switchScheduler(false, true, false);
    QVERIFY(control.pending());
    for (const QString& request : asked)
        control.switchScheduler(request == QLatin1String("stop"), true, request == QLatin1String("query"));
    QTRY_VERIFY_WITH_TIMEOUT(!control.pending(), 10'000);
    QCOMPARE(sentVerbs(folder), verbs);
    QCOMPARE(control.running(), runningAfter);
    QVERIFY(errors.isEmpty());
}

void ModelTest::proxyPortTexts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("port");
    QTest::newRow("number") << "3128" << 3128;
    QTest::newRow("blanks around") << " 8080 " << 8080;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("digits then letters") << "80a" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("beyond 32 bits") << "4294967296" << 0;
}

void ModelTest::proxyPortTexts() {
    QFETCH(QString, typed);
    QFETCH(int, port);
    QCOMPARE(ProxyPortValue(typed), port);
    OptionsForm form;
    form.proxyPort = typed;
    QCOMPARE(FormFromOptions(OptionsFromForm(form, SchedulerOptions{}), true).proxyPort, QString::number(port));
}

void ModelTest::optionsFormRoundTrip() {
    SchedulerOptions options;
    options.GBAKFldr = "/opt/firebird/bin";
    options.Startup = 1;
    options.Mode = 1;
    options.InfoRefresh = false;
    options.EmailMode = 2;
    options.SenderName = "N\xc3\xa4"
                         "chtliche Sicherung";
    options.ProxyPort = 21;
    options.ProxyUser = "u";
    options.ProxyPass = "p";
    options.ProxyType = 9;
    options.FirstDayMonthlyBackup = true;
    options.MailCAFile = "/etc/ca.pem";
    // What the form does not show (InfoRefresh) comes from the base.
    SchedulerOptions base;
    base.InfoRefresh = false;
    QVERIFY(OptionsFromForm(FormFromOptions(options, true), base) == options);
    // Without a service manager the form offers Application; values out of range show the first item.
    options.ProxyType = 42;
    const OptionsForm form = FormFromOptions(options, false);
    QCOMPARE(form.startup, 0);
    QCOMPARE(form.proxyType, 0);
    QCOMPARE(WithoutTrailingSeparator(QStringLiteral("/opt/firebird/bin//")), QStringLiteral("/opt/firebird/bin/"));
    QCOMPARE(WithoutTrailingSeparator(QStringLiteral("/opt/firebird/bin")), QStringLiteral("/opt/firebird/bin"));
}

// Which failures and missed runs the tooltip names and the notices tell, over a sequence of refreshes.
void ModelTest::alertRules() {
    const TimePoint noon = fromLocal(2026, 12, 13, 12, 0, 0);
    auto failed = [](const char* number, TimePoint started, const char* error, bool enabled = true) {
        TaskStatus status;
        status.number = number;
        status.enabled = enabled;
        RunStatusRecord run;
        run.started = started;
        run.ended = started + 60s;
        run.result = RunResult::Errors;
        run.firstError = error;
        status.lastRun = run;
        status.failed = true;
        return status;
    };
    auto missed = [](const char* number, TimePoint due) {
        TaskStatus status;
        status.number = number;
        status.enabled = true;
        status.missed = true;
        status.missedDue = due;
        return status;
    };
    TaskStatus fine;
    fine.number = "4";
    fine.enabled = true;
    const std::string failure1 = "Task #1 failed: Zip step: Zip not wrote.";
    const std::string missed2 = "Task #2 missed its backup due " + FormatDateTime(noon - 2h);
    const std::string missed2Later = "Task #2 missed its backup due " + FormatDateTime(noon + 3h);
    struct Step {
        const char* name;
        std::vector<TaskStatus> tasks;
        bool canTell;
        std::string latest;
        std::vector<std::string> notices;
    };
    const TaskStatus failedAt11 = failed("1", noon - 1h, "Zip step: Zip not wrote.");
    const std::vector<Step> steps = {
        {"nothing wrong", {fine}, true, "", {}},
        {"a disabled task's failure is not told",
         {failed("3", noon, "Backup step: gbak failed.", false)},
         true,
         "",
         {}},
        {"no tray yet: nothing told, the tooltip still names it", {failedAt11, fine}, false, failure1, {}},
        {"the tray comes: told now", {failedAt11, fine}, true, failure1, {failure1}},
        {"told once", {failedAt11, fine}, true, failure1, {}},
        {"a missed run older than the failure's end: told, not the latest",
         {failedAt11, missed("2", noon - 2h)},
         true,
         failure1,
         {missed2}},
        {"the same task failing again is a new failure",
         {failed("1", noon, "Zip step: Zip not wrote."), missed("2", noon - 2h)},
         true,
         failure1,
         {failure1}},
        {"a later missed run is the latest",
         {failed("1", noon, "Zip step: Zip not wrote."), missed("2", noon + 3h)},
         true,
         missed2Later,
         {missed2Later}},
    };
    RunAlerts alerts;
    for (const Step& step : steps) {
        const RunAlerts::Report report = alerts.update(step.tasks, step.canTell);
        QVERIFY2(report.latest == step.latest, step.name);
        QVERIFY2(report.notices == step.notices, step.name);
    }
}

// The manager's wiring driven without a window: an automatic start runs the scheduler, the minute pass starts a
// due task's backup, its end is recorded and read back as the task's last run; a failure would reach the hooks.
void ModelTest::sessionWithoutAWindow() {
    GuiFolder folder;
    const std::string backups = folder.file("backup");
    std::filesystem::create_directories(backups);
    writeFile(folder.file("QUORMAN.CFG"),
              "[Options]\nStartup=0\nMode=1\nTrace=1\nGBAKFldr=" + folder.gbakFolder() +
                  "\n[Task4]\nDatabase=/db/t4.fdb\nUserName=SYSDBA\nPassword=masterkey\nFile=1\nLocalFldr=" + backups +
                  "\nPlain=1\nPreserved=2\nTime=3\nMinute=15\nMonday=1\nTuesday=1\nWednesday=1\n"
                  "Thursday=1\nFriday=1\nSaturday=1\nSunday=1\nEnabled=1\n");
    ManagerSession::Places places;
    places.systemd = folder.systemd();
    places.gbakLocations = {};
    places.configPath = folder.file("QUORMAN.CFG");
    places.statusPath = folder.file("QUORVEL.STATUS");
    QStringList said;
    int checks = 0;
    ManagerSession::Hooks hooks{[&checks] { return ++checks > 0; }, [&said](const QString& text) { said << text; },
                                [&said](const QString& text) { said << text; }};
    ManagerSession session(places, hooks);
    bool created = true;
    session.load({1280, 1024}, created);
    QVERIFY(!created);
    session.startScheduler();
    QVERIFY(session.scheduler().running());
    QCOMPARE(checks, 1);
    QCOMPARE(session.tasks().rowCount(), 1);

    QSignalSpy due(&session, &ManagerSession::runStatusDue);
    session.scheduledPass(3, 14);
    QCOMPARE(session.runs().active(), size_t(0));
    session.scheduledPass(3, 15);
    QTRY_COMPARE_WITH_TIMEOUT(due.count(), 1, 60'000);
    QVERIFY(fileExists(backups + "/t4_4.001"));
    const RunAlerts::Report report = session.refreshRunStatus(true);
    QVERIFY(report.latest.empty());
    QVERIFY(report.notices.empty());
    QVERIFY2(session.tasks().index(0, TaskListModel::LastRun).data().toString().contains(QStringLiteral(" OK (")),
             qPrintable(session.tasks().index(0, TaskListModel::LastRun).data().toString()));
    QVERIFY(said.isEmpty());

    // Without the task list the start is refused, and the hooks say why.
    writeFile(folder.file("QUORMAN.CFG"), "[Options]\nStartup=0\nMode=0\n");
    session.scheduler().switchScheduler(true, false, false);
    session.scheduler().switchScheduler(false, false, false);
    QVERIFY(!session.scheduler().running());
    QCOMPARE(said, QStringList{"Backup tasks list empty."});
}

QTEST_GUILESS_MAIN(ModelTest)
#include "ModelTest.moc"
