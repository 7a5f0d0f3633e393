// The options dialog on the offscreen platform, opened from the main window and driven through its controls'
// object names; the service is reinstalled by the service's own code against a fake systemd, through a fake pkexec.
#include "GuiFixture.h"

#include "widgets/TfMain.h"
#include "widgets/TfOptions.h"

#include "core/ConfigWriter.h"
#include "core/ProfileStore.h"
#include "core/ProgramFolder.h"
#include "core/Scrambler.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <tuple>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The reminder box that every OK in these tests ends with, whatever else happened; tests that
// expect errors list it as the last text the answerer saw, after the error boxes.
const QString Reminder =
    QStringLiteral("After any options modifications, you need to update the scheduler with a manual restart.");

// One enabled task, appended after every [Options] section written here, so the options file
// always holds a task as well; the service start traces reading it ("Scheduled tasks read.").
std::string taskSection() {
    return "[Task1]\nDatabase=/db/t1.fdb\nFile=1\nLocalFldr=/backup\nEnabled=1\n";
}

// The options as the test starts them: gbak found, tracing on, one task.
std::string optionsFile(const GuiFolder& folder, int startup, int mode) {
    // Startup and Mode go in as plain numbers: optionsFile(folder, 1, 0) writes Startup=1 and
    // Mode=0, which the dialog shows as "Service" and manual startup; Trace=1 makes the save,
    // service and scheduler steps land in the trace the tests compare.
    return "[Options]\nGBAKFldr=" + folder.gbakFolder() + "\nStartup=" + std::to_string(startup) +
           "\nMode=" + std::to_string(mode) + "\nTrace=1\n" + taskSection();
}

// What a test controls about the window's surroundings and what it records; the window's network
// probe captures this by reference, so it must outlive the Window built from it.
struct Places {
    // Passed on as setup.privileged; the root row in transitions expects no pkexec call when this
    // is set.
    bool privileged = false;
    // The answer every probe gives; true makes OK refuse the GBAK folder as not local.
    bool network = false;
    // Every path handed to the probe, in call order; on a successful OK folderChecks expects
    // exactly one entry, the folder as saved after trimming.
    std::vector<std::string> probed;
    // How long a pending service is waited for.
    std::chrono::milliseconds serviceBound = 5s;
};

// Builds the main window with every outside dependency (systemd, quorsvc, pkexec, autostart
// folder, manager path) pointed into the fixture folder, then shows it and waits until it is
// exposed, so the menus and dialogs behave as on screen.
struct Window {
    Window(const GuiFolder& folder, Places& places) {
        ManagerSetup setup;
        setup.systemd = folder.systemd();
        // No gbak locations are given, so tests that need a GBAK folder write it into the options
        // or type it.
        setup.gbakLocations = {};
        // The poll interval while a service operation is pending; serviceBound caps the whole
        // wait, which removalFailures cuts to 1 s so a stop that never ends gives up quickly.
        setup.servicePoll = 50ms;
        setup.serviceBound = places.serviceBound;
        setup.quorsvc = folder.file("systemd/quorsvc");
        setup.privileged = places.privileged;
        setup.pkexec = folder.pkexec();
        setup.autostartFolder = folder.file("autostart");
        setup.managerPath = folder.file("my programs/quorman");
        // Each call records the path before answering, so a test can tell both whether the folder
        // was probed and which spelling of it reached the probe.
        setup.isNetworkFolder = [&places](const std::string& path) -> Result<bool> {
            places.probed.push_back(path);
            return places.network;
        };
        // The window is built only after the setup is complete; the test's Places is used
        // afterwards only through the probe lambda above.
        main = std::make_unique<TfMain>(setup);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    }
    std::unique_ptr<TfMain> main;
};

// Opens the options through the action and runs drive on the dialog once it is up; returns when it has closed.
void withOptions(TfMain& main, const char* action, const std::function<void(TfOptions&)>& drive) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfOptions*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        drive(*dialog);
    });
    poll.start();
    // The action is looked up by object name under the main window; the triggered slot opens the
    // dialog, and control comes back here only once it has closed.
    main.findChild<QAction*>(QString::fromLatin1(action))->trigger();
}

// Looks a control up by type and object name anywhere under the dialog; a miss logs the name and
// returns null, which tells a renamed control from a failing check.
template <typename T> T* control(const QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no control %s", name);
    return found;
}

// Replaces an edit's text as the user does: select all, type.
void type(const QWidget& dialog, const char* name, const QString& text) {
    QLineEdit* edit = control<QLineEdit>(dialog, name);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A real mouse click, so checkable buttons toggle and the clicked signals fire as for a user;
// QAbstractButton covers push, tool, check and radio buttons alike.
void click(const QWidget& dialog, const char* name) {
    QTest::mouseClick(control<QAbstractButton>(dialog, name), Qt::LeftButton);
}

// Chooses a list item with the keyboard.
void choose(const QWidget& dialog, const char* name, int index) {
    QComboBox* box = control<QComboBox>(dialog, name);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int step = 0; step < index; ++step)
        QTest::keyClick(box, Qt::Key_Down);
}

// The [Options] section as the file holds it now.
class StoredOptions {
public:
    StoredOptions() { std::ignore = m_store.load(configPath()); }
    // An absent key and an absent section both read as an empty string.
    std::string readString(const char* key) const {
        const ProfileSection* section = m_store.find("Options");
        return section ? section->readString(key) : std::string();
    }
    // Keys come back in file order, which okSavesTheKeysInOrder compares as is.
    std::vector<std::string> keyNames() const {
        const ProfileSection* section = m_store.find("Options");
        return section ? section->keyNames() : std::vector<std::string>();
    }

private:
    ProfileStore m_store;
};

// The trace as a QStringList, so it compares with the expected lists and supports filter and
// indexOf.
QStringList traces(const GuiFolder& folder) {
    QStringList all;
    for (const std::string& line : folder.traceMessages())
        all << QString::fromStdString(line);
    return all;
}

} // namespace

// Each slot builds its own fixture folder, options file and main window, so no state passes from
// one test to the next.
class OptionsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void showFillsTabsAndControls();
    void everyControlHasAnAccessibleName();
    void cancelChangesNothing();
    void folderChecks_data();
    void folderChecks();
    void okSavesTheKeysInOrder();
    void metricsFile_data();
    void metricsFile();
    void transitions_data();
    void transitions();
    void okSequenceLeavesTheWindowAnswering();
    void removalFailures_data();
    void removalFailures();
    void gbakFolderPicker();
    void autostartEntry();
    void serviceForcedToApplicationWithoutSystemd();
    void checkOpensOptionsAndStartWaits();
    void runningSchedulerRunsOnAfterOk();
};

void OptionsDialogTest::init() {
    // Runs before every slot; with quitting on the last closed window off, closing the dialog or
    // hiding the main window to the tray does not end the application under the test.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Options go through WriteOptions and must come back unchanged in every tab's controls; Cancel
// then leaves the file byte for byte as it was.
void OptionsDialogTest::showFillsTabsAndControls() {
    GuiFolder folder;
    SchedulerOptions stored;
    stored.GBAKFldr = folder.gbakFolder();
    stored.Startup = 1;
    stored.Mode = 1;
    stored.Trace = true;
    stored.EmailMode = 2;
    stored.SenderEmail = "backup@example.org";
    stored.SenderName = "Backup";
    stored.ProxyHost = "proxy.example.org";
    stored.ProxyPort = 3128;
    stored.ProxyUser = "pu";
    stored.ProxyPass = "pp";
    // The stored number 8 must show as "HttpProxyWithFtp" among ten proxy types.
    stored.ProxyType = 8;
    stored.SmartSet12MonthBackup = true;
    stored.MailCAFile = "/etc/ssl/extra.pem";
    stored.MetricsFile = "/var/lib/prometheus/node-exporter/quorvel.prom";
    QVERIFY(WriteOptions(configPath(), stored, ConfigContext{}));
    // An installed unit, with systemd running, lets Startup=1 show as Service; the second half
    // removes systemd/running and sees Application instead.
    folder.installService("inactive");
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    // The answerer leaves the options dialog to drive and answers, and records, any other modal
    // box.
    answers.ignore(QStringLiteral("TfOptions"));
    const std::string before = folder.config();
    bool seen = false;
    // seen proves drive ran; without it a dialog that never opened would skip every check inside
    // and still pass.
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        seen = true;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Quorvel Options"));
        auto* tabs = control<QTabWidget>(dialog, "tabOptions");
        QCOMPARE(tabs->currentIndex(), 0);
        QStringList captions;
        for (int tab = 0; tab < tabs->count(); ++tab)
            captions << tabs->tabText(tab);
        QCOMPARE(captions, QStringList({"General", "Trace", "Email", "Proxy", "Extras"}));
        for (const char* picture : {"imgOptions", "imgLogging", "imgEmail", "imgProxy", "imgGBAKOptions"})
            QVERIFY2(!control<QLabel>(dialog, picture)->pixmap().isNull(), picture);
        QVERIFY(!control<QToolButton>(dialog, "cmdGBakFolder")->icon().isNull());
        QCOMPARE(control<QLineEdit>(dialog, "txtGBakFolder")->text(), QString::fromStdString(folder.gbakFolder()));
        QCOMPARE(control<QComboBox>(dialog, "cboStartup")->currentText(), QStringLiteral("Service"));
        QCOMPARE(control<QComboBox>(dialog, "cboMode")->currentText(), QStringLiteral("Automatic startup"));
        QVERIFY(control<QCheckBox>(dialog, "chkTrace")->isChecked());
        QCOMPARE(control<QLineEdit>(dialog, "txtSenderEmail")->text(), QStringLiteral("backup@example.org"));
        QCOMPARE(control<QLineEdit>(dialog, "txtSenderName")->text(), QStringLiteral("Backup"));
        QVERIFY(control<QRadioButton>(dialog, "optEmailZipped")->isChecked());
        QCOMPARE(control<QLineEdit>(dialog, "txtMailCAFile")->text(), QStringLiteral("/etc/ssl/extra.pem"));
        QCOMPARE(control<QLineEdit>(dialog, "txtProxyHost")->text(), QStringLiteral("proxy.example.org"));
        QCOMPARE(control<QLineEdit>(dialog, "txtProxyPort")->text(), QStringLiteral("3128"));
        QCOMPARE(control<QLineEdit>(dialog, "txtProxyUser")->text(), QStringLiteral("pu"));
        QCOMPARE(control<QLineEdit>(dialog, "txtProxyPass")->text(), QStringLiteral("pp"));
        QCOMPARE(control<QLineEdit>(dialog, "txtProxyPass")->echoMode(), QLineEdit::Password);
        QCOMPARE(control<QComboBox>(dialog, "cbProxyType")->currentText(), QStringLiteral("HttpProxyWithFtp"));
        QCOMPARE(control<QComboBox>(dialog, "cbProxyType")->count(), 10);
        // FirstDayMonthlyBackup was not set in stored, so its box starts unchecked.
        QVERIFY(!control<QCheckBox>(dialog, "chkFirstDayMonthlyBackup")->isChecked());
        QVERIFY(control<QCheckBox>(dialog, "chkSmartSet12MonthBackup")->isChecked());
        QCOMPARE(control<QLineEdit>(dialog, "txtMetricsFile")->text(),
                 QStringLiteral("/var/lib/prometheus/node-exporter/quorvel.prom"));
        QCOMPARE(control<QLineEdit>(dialog, "txtMetricsFile")->accessibleName(),
                 QStringLiteral("Metrics file (Prometheus, optional)"));
        QVERIFY(!control<QToolButton>(dialog, "cmdMetricsFile")->icon().isNull());
        QCOMPARE(control<QLineEdit>(dialog, "txtProxyUser")->accessibleName(), QStringLiteral("Username (optional)"));
        QCOMPARE(control<QLineEdit>(dialog, "txtSenderEmail")->accessibleName(),
                 QStringLiteral("Sender e-mail address (account@domain)"));
        click(dialog, "cmdCancel");
    });
    QVERIFY(seen);
    QCOMPARE(folder.config(), before);

    // Without a running systemd the startup kind shows Application.
    fs::remove_all(folder.file("systemd/running"));
    // The same window opens the dialog again; reject closes it as Cancel does.
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        QCOMPARE(control<QComboBox>(dialog, "cboStartup")->currentText(), QStringLiteral("Application"));
        dialog.reject();
    });
}

// Collects the accessible names of every control under the dialog: none may be unnamed (the
// message lists any that are), and each named control must be among those checked.
void OptionsDialogTest::everyControlHasAnAccessibleName() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 0, 0));
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    ControlNames names;
    withOptions(*window.main, "mnuViewOptions", [&names](TfOptions& dialog) {
        names = AccessibleNamesUnder(&dialog);
        dialog.reject();
    });
    QVERIFY2(names.unnamed.isEmpty(), qPrintable(names.unnamed.join(QStringLiteral(", "))));
    for (const char* control :
         {"txtGBakFolder", "cmdGBakFolder", "cboStartup", "cboMode", "chkTrace", "optEmailZipped", "txtProxyPass",
          "cbProxyType", "chkSmartSet12MonthBackup", "txtMetricsFile", "cmdMetricsFile", "cmdOK", "cmdCancel"})
        QVERIFY2(NamesControl(names.checked, QString::fromLatin1(control)), control);
}

// Opened from the tray menu this time; a typed name and a toggled trace box are dropped by Cancel:
// the file, the in-memory options and the trace stay as before.
void OptionsDialogTest::cancelChangesNothing() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 0, 0));
    Places places;
    Window window(folder, places);
    const std::string before = folder.config();
    const SchedulerOptions options = window.main->config().options();
    // Trace.log is removed first, so its absence afterwards shows nothing was traced between
    // opening and Cancel although Trace=1.
    fs::remove(folder.file("Trace.log"));
    withOptions(*window.main, "mnuTrayOptions", [&](TfOptions& dialog) {
        type(dialog, "txtSenderName", QStringLiteral("changed"));
        click(dialog, "chkTrace");
        click(dialog, "cmdCancel");
    });
    QCOMPARE(folder.config(), before);
    QVERIFY(window.main->config().options() == options);
    QVERIFY(!fileExists(folder.file("Trace.log")));
}

// Rows are typed under the fixture folder; exactly one trailing separator is trimmed: "gbak-bin//"
// saves as "gbak-bin/", and "empty/" shows as "empty" even though it is refused for holding no
// gbak.
void OptionsDialogTest::folderChecks_data() {
    QTest::addColumn<QString>("typed"); // relative to the folder holding gbak; "empty/" holds no gbak
    QTest::addColumn<bool>("network");  // what the file-system probe answers
    QTest::addColumn<QString>("error"); // the message, or empty when OK closes the dialog
    QTest::addColumn<QString>("saved"); // GBAKFldr then, relative as typed
    QTest::addColumn<QString>("shown"); // the edit's text after OK
    QTest::newRow("trailing separator removed") << "gbak-bin/" << false << ""
                                                << "gbak-bin"
                                                << "gbak-bin";
    QTest::newRow("only one separator removed") << "gbak-bin//" << false << ""
                                                << "gbak-bin/"
                                                << "gbak-bin/";
    QTest::newRow("no gbak") << "empty/" << false << "GBAK.EXE not found in the specified folder."
                             << ""
                             << "empty";
    // "rel:" marks a folder typed relative to the working folder.
    QTest::newRow("relative folder holding gbak") << "rel:gbak-bin" << false << "GBAK folder must be a full path."
                                                  << ""
                                                  << "rel:gbak-bin";
    QTest::newRow("network file system") << "gbak-bin" << true << "GBAK.EXE must be on your local drive."
                                         << ""
                                         << "gbak-bin";
}

// The options hold no GBAKFldr, so whatever OK saves comes from the typed folder alone.
void OptionsDialogTest::folderChecks() {
    QFETCH(QString, typed);
    QFETCH(bool, network);
    QFETCH(QString, error);
    QFETCH(QString, saved);
    QFETCH(QString, shown);
    GuiFolder folder;
    writeFile(configPath(), "[Options]\nStartup=0\nMode=0\nInfoRefresh=0\n" + taskSection());
    fs::create_directories(folder.file("empty"));
    Places places;
    places.network = network;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    const std::string before = folder.config();
    const QString root = QString::fromStdString(folder.dir().path()) + QLatin1Char('/');
    // "rel:gbak-bin" becomes that folder's path relative to the process's working folder; any
    // other text gets the fixture root in front, so "gbak-bin/" becomes root + "gbak-bin/".
    auto place = [&root](const QString& text) {
        if (!text.startsWith(QStringLiteral("rel:")))
            return root + text;
        return QString::fromStdString(fs::relative((root + text.mid(4)).toStdString()).string());
    };
    bool open = false;
    int tab = -1;
    QString focus;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        type(dialog, "txtGBakFolder", place(typed));
        // Tab 3 is shown before OK, so an error that brings the user back to the GBAK folder is
        // seen as tab 0 again.
        control<QTabWidget>(dialog, "tabOptions")->setCurrentIndex(3);
        click(dialog, "cmdOK");
        // Read after OK but before drive returns: the dialog may be hidden yet still exists, so
        // its tab, focus and edit can still be checked.
        open = dialog.isVisible();
        tab = control<QTabWidget>(dialog, "tabOptions")->currentIndex();
        focus = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
        QCOMPARE(control<QLineEdit>(dialog, "txtGBakFolder")->text(), place(shown));
        // Cancel only while the dialog is still up; a successful OK has already closed it.
        if (open)
            click(dialog, "cmdCancel");
    });
    if (error.isEmpty()) {
        QVERIFY(!open);
        QVERIFY(answers.texts().isEmpty());
        QCOMPARE(QString::fromStdString(StoredOptions().readString("GBAKFldr")), root + saved);
        QCOMPARE(QString::fromStdString(window.main->config().options().GBAKFldr), root + saved);
        // One probe only, with the trimmed path: "gbak-bin/" reaches it as root + "gbak-bin".
        QCOMPARE(places.probed, std::vector<std::string>{(root + saved).toStdString()});
    } else {
        // Every refused folder keeps the dialog open with a single message, the GBAK tab shown,
        // the edit focused and the file untouched.
        QVERIFY(open);
        QCOMPARE(answers.texts(), QStringList{error});
        QCOMPARE(tab, 0);
        QCOMPARE(focus, QStringLiteral("txtGBakFolder"));
        QCOMPARE(folder.config(), before);
    }
}

// The file starts with ToolBar and InfoRefresh; they keep their place, and OK appends the dialog's
// keys after them in a fixed order; MetricsFile is not among them because its box stays empty.
void OptionsDialogTest::okSavesTheKeysInOrder() {
    GuiFolder folder;
    writeFile(configPath(), "[Options]\nToolBar=1\nInfoRefresh=1\n" + taskSection());
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        type(dialog, "txtGBakFolder", QString::fromStdString(folder.gbakFolder()));
        choose(dialog, "cboMode", 0);
        click(dialog, "chkTrace");
        type(dialog, "txtSenderEmail", QStringLiteral("backup@example.org"));
        type(dialog, "txtSenderName", QStringLiteral("Nightly backup"));
        click(dialog, "optEmailAttached");
        type(dialog, "txtMailCAFile", QStringLiteral("/etc/ssl/extra.pem"));
        type(dialog, "txtProxyHost", QStringLiteral("proxy.example.org"));
        // Letters in the port box are saved as 0 and shown as 0 when the dialog opens again.
        type(dialog, "txtProxyPort", QStringLiteral("abc"));
        type(dialog, "txtProxyUser", QStringLiteral("proxy user"));
        type(dialog, "txtProxyPass", QStringLiteral("s3cret"));
        choose(dialog, "cbProxyType", 4);
        click(dialog, "chkFirstDayMonthlyBackup");
        click(dialog, "cmdOK");
    });
    const StoredOptions options;
    QCOMPARE(options.keyNames(),
             (std::vector<std::string>{"ToolBar", "InfoRefresh", "GBAKFldr", "Startup", "Mode", "Trace", "EmailMode",
                                       "SenderEmail", "SenderName", "ProxyHost", "ProxyPort", "ProxyUser", "ProxyPass",
                                       "ProxyType", "FirstDayMonthlyBackup", "SmartSet12MonthBackup", "MailCAFile"}));
    QCOMPARE(options.readString("GBAKFldr"), folder.gbakFolder());
    QCOMPARE(options.readString("Startup"), std::string("0"));
    QCOMPARE(options.readString("Trace"), std::string("1"));
    QCOMPARE(options.readString("EmailMode"), std::string("1"));
    QCOMPARE(options.readString("SenderName"), std::string("Nightly backup"));
    QCOMPARE(options.readString("ProxyPort"), std::string("0"));
    // User and password are stored scrambled, the plain password nowhere in the file, while the
    // options in memory keep the plain text.
    QCOMPARE(options.readString("ProxyUser"), Scramble("proxy user", true));
    QCOMPARE(options.readString("ProxyPass"), Scramble("s3cret", true));
    QVERIFY(options.readString("ProxyPass").find("s3cret") == std::string::npos);
    QCOMPARE(options.readString("ProxyType"), std::string("4"));
    QCOMPARE(options.readString("FirstDayMonthlyBackup"), std::string("1"));
    QCOMPARE(options.readString("MailCAFile"), std::string("/etc/ssl/extra.pem"));
    const QStringList trace = traces(folder);
    QVERIFY(trace.size() >= 2);
    // The save is traced first; more lines may follow, hence the size check before.
    QCOMPARE(trace.mid(0, 2), QStringList({"Trying to save scheduler options.", "Scheduler options saved."}));
    QCOMPARE(answers.texts(), QStringList{Reminder});
    QCOMPARE(window.main->config().options().ProxyPass, std::string("s3cret"));

    // The port typed as letters comes back as 0.
    QString port;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        port = control<QLineEdit>(dialog, "txtProxyPort")->text();
        click(dialog, "cmdCancel");
    });
    QCOMPARE(port, QStringLiteral("0"));
}

// "~/" is replaced by the fixture folder in the test; the "metrics" folder exists there and
// "missing" does not.
void OptionsDialogTest::metricsFile_data() {
    QTest::addColumn<QString>("typed"); // "~/" stands for the test's folder
    QTest::addColumn<QString>("error"); // the message, or empty when OK closes the dialog
    QTest::newRow("in a folder that exists") << "~/metrics/quorvel.prom"
                                             << "";
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("relative") << "metrics/quorvel.prom"
                              << "Metrics file must be a full path.";
    QTest::newRow("folder missing") << "~/missing/quorvel.prom"
                                    << "Metrics file folder not found.";
}

// The metrics file typed on the Extras tab: OK writes MetricsFile (none when the box is empty), and the dialog shows
// it when opened again; a relative name or a missing folder keeps the dialog open on the box, the file unchanged.
void OptionsDialogTest::metricsFile() {
    QFETCH(QString, typed);
    QFETCH(QString, error);
    GuiFolder folder;
    writeFile(configPath(),
              "[Options]\nGBAKFldr=" + folder.gbakFolder() + "\nStartup=0\nMode=0\nInfoRefresh=0\n" + taskSection());
    fs::create_directories(folder.file("metrics"));
    // "~/metrics/quorvel.prom" becomes the fixture folder + "/metrics/quorvel.prom";
    // "metrics/quorvel.prom" stays relative and is refused.
    typed.replace(QStringLiteral("~/"), QString::fromStdString(folder.dir().path()) + QLatin1Char('/'));
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    const std::string before = folder.config();
    bool open = false;
    QString tab;
    QString focus;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        auto* tabs = control<QTabWidget>(dialog, "tabOptions");
        tabs->setCurrentIndex(4);
        type(dialog, "txtMetricsFile", typed);
        // The first tab is shown again before OK, so an error that returns to the Extras tab is
        // observable.
        tabs->setCurrentIndex(0);
        click(dialog, "cmdOK");
        open = dialog.isVisible();
        tab = tabs->currentWidget()->objectName();
        focus = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
        if (open)
            click(dialog, "cmdCancel");
    });
    if (!error.isEmpty()) {
        QVERIFY(open);
        QCOMPARE(answers.texts(), QStringList{error});
        QCOMPARE(tab, QStringLiteral("tabExtras"));
        QCOMPARE(focus, QStringLiteral("txtMetricsFile"));
        QCOMPARE(folder.config(), before);
        return;
    }
    QVERIFY(!open);
    QVERIFY(answers.texts().isEmpty());
    const StoredOptions options;
    const std::vector<std::string> keys = options.keyNames();
    // MetricsFile is written at most once, and not at all when the box is empty.
    QCOMPARE(std::count(keys.begin(), keys.end(), "MetricsFile"), typed.isEmpty() ? 0 : 1);
    QCOMPARE(QString::fromStdString(options.readString("MetricsFile")), typed);
    QCOMPARE(QString::fromStdString(window.main->config().options().MetricsFile), typed);
    QString shown;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        shown = control<QLineEdit>(dialog, "txtMetricsFile")->text();
        click(dialog, "cmdCancel");
    });
    QCOMPARE(shown, typed);
}

// Each row starts in one startup kind, chooses a startup and mode in the dialog and checks the
// trace, the boxes, pkexec's commands, the unit file, boot enabling and the running title.
void OptionsDialogTest::transitions_data() {
    QTest::addColumn<int>("startup");           // when the window opens
    QTest::addColumn<QString>("unit");          // state of the installed unit; empty: none
    QTest::addColumn<int>("newStartup");        // chosen in the dialog
    QTest::addColumn<int>("newMode");           // chosen in the dialog
    QTest::addColumn<bool>("privileged");       // the manager runs as root
    QTest::addColumn<bool>("refuse");           // pkexec refuses
    QTest::addColumn<QStringList>("trace");     // after the options are saved
    QTest::addColumn<QStringList>("messages");  // boxes and dialogs seen after OK
    QTest::addColumn<QStringList>("elevated");  // pkexec's commands (after the program's path)
    QTest::addColumn<QString>("installedUnit"); // the unit afterwards: "service" written by quorsvc, "kept", ""
    QTest::addColumn<bool>("enabled");          // enabled at boot
    QTest::addColumn<bool>("running");

    // The four lines that open the trace after every OK in these rows.
    const QStringList saved{"Trying to save scheduler options.", "Scheduler options saved.",
                            "Trying to update autostart entry.", "Autostart entry updated."};
    // The three lines before each step taken on an existing service; install is preceded only by
    // the service manager line.
    const QStringList open{"Trying to interrogate service manager.", "Trying to open scheduler service.",
                           "Trying to interrogate scheduler service."};
    const QStringList stopped = open + QStringList{"Reading scheduler service status: Started.",
                                                   "Trying to stop scheduler service.", "Stopping scheduler service."};
    const QStringList deleted =
        open + QStringList{"Trying to uninstall scheduler service.", "Scheduler service uninstalled."};
    const QStringList started = open + QStringList{"Reading scheduler service status: Stopped.",
                                                   "Trying to read scheduled task.", "Scheduled tasks read.",
                                                   "Trying to start scheduler service.", "Starting scheduler service."};
    // installed("manual") traces "Trying to install scheduler service (manual start)."; Mode 0
    // gives manual start and "/install /manual" through pkexec, Mode 1 automatic start and a bare
    // "/install".
    auto installed = [](const char* start) {
        return QStringList{"Trying to interrogate service manager.",
                           QStringLiteral("Trying to install scheduler service (%1 start).").arg(QLatin1String(start)),
                           "Scheduler service installed."};
    };
    // A missing unit is found when the service is opened.
    const QStringList missing{"Trying to interrogate service manager.", "Trying to open scheduler service.",
                              "Scheduler service not installed."};
    const QString notInstalled = QStringLiteral("Quorvel service is not installed.");
    // pkexec's own words when the administrator's password is not given, traced after the failure.
    const QString refusal = QStringLiteral("Error executing command as another user: Not authorized");

    QTest::newRow("service to service reinstalls with the new mode")
        << 1 << "active" << 1 << 1 << false << false << saved + stopped + deleted + installed("automatic") + started
        << QStringList{Reminder} << QStringList{"/remove", "/install"} << "service" << true << true;
    QTest::newRow("application to service")
        << 0 << "" << 1 << 0 << false << false
        << saved + QStringList{"Stopping scheduler."} + installed("manual") + started << QStringList{Reminder}
        << QStringList{"/install /manual"} << "service" << false << true;
    QTest::newRow("service to application") << 1 << "active" << 0 << 0 << false << false << saved + stopped + deleted
                                            << QStringList{Reminder} << QStringList{"/remove"} << "" << false << false;
    QTest::newRow("service to service while not installed")
        << 1 << "" << 1 << 0 << false << false
        << saved + missing +
               QStringList{"Trying to interrogate service manager.", "Trying to open scheduler service."} +
               installed("manual") + started
        << QStringList{notInstalled, Reminder} << QStringList{"/install /manual"} << "service" << false << true;
    QTest::newRow("application to service as root")
        << 0 << "" << 1 << 1 << true << false
        << saved + QStringList{"Stopping scheduler."} + installed("automatic") + started << QStringList{Reminder}
        << QStringList{} << "service" << true << true;
    // The refused install is traced with pkexec's refusal text, and the start that follows finds
    // no unit, so the missing lines and box come after.
    QTest::newRow("installation refused")
        << 0 << "" << 1 << 0 << false << true
        << saved +
               QStringList{"Stopping scheduler.", "Trying to interrogate service manager.",
                           "Trying to install scheduler service (manual start).", "Can't install scheduler service.",
                           refusal} +
               missing
        << QStringList{"Unable to install Quorvel service.", notInstalled, Reminder} << QStringList{"/install /manual"}
        << "" << false << false;
    QTest::newRow("removal refused") << 1 << "active" << 0 << 0 << false << true
                                     << saved + stopped + open +
                                            QStringList{"Trying to uninstall scheduler service.",
                                                        "Can't uninstall scheduler service.", refusal}
                                     << QStringList{"Unable to uninstall Quorvel service.", Reminder}
                                     << QStringList{"/remove"} << "kept" << false << false;
}

// Each transition starts from a window hidden to the tray, with the answerer's texts and both logs
// emptied so only what OK caused is compared.
void OptionsDialogTest::transitions() {
    QFETCH(int, startup);
    QFETCH(QString, unit);
    QFETCH(int, newStartup);
    QFETCH(int, newMode);
    QFETCH(bool, privileged);
    QFETCH(bool, refuse);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, elevated);
    QFETCH(QString, installedUnit);
    QFETCH(bool, enabled);
    QFETCH(bool, running);
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, startup, 0));
    const std::string program = folder.serviceProgram();
    if (!unit.isEmpty())
        folder.installService(unit.toStdString());
    // The refuse file makes the fake pkexec fail each command.
    if (refuse)
        writeFile(folder.file("pkexec-refuse"), "");
    Places places;
    places.privileged = privileged;
    // The answerer exists before the window, so boxes raised while the window starts are answered
    // too, then cleared.
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    Window window(folder, places);
    window.main->hideToTray();
    answers.clear();
    fs::remove(folder.file("Trace.log"));
    fs::remove(folder.file("systemd/systemctl.log"));

    // Every transition waits for the service or for pkexec: OK gives the dialog back at once, with OK disabled.
    bool openAfterOk = false;
    bool okAfterOk = true;
    // drive does not close the dialog: after OK it closes itself when the service work ends, so
    // everything checked after withOptions is the finished state.
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        choose(dialog, "cboStartup", newStartup);
        choose(dialog, "cboMode", newMode);
        click(dialog, "cmdOK");
        openAfterOk = dialog.isVisible();
        okAfterOk = control<QPushButton>(dialog, "cmdOK")->isEnabled();
    });
    QVERIFY(openAfterOk);
    QVERIFY(!okAfterOk);
    QCOMPARE(traces(folder), trace);
    QCOMPARE(answers.texts(), messages);
    QStringList calls;
    // Each pkexec log line holds the service program's path, a space and the arguments; "<program>
    // /install /manual" gives "/install /manual".
    for (const QString& line : QString::fromStdString(folder.pkexecLog()).split('\n', Qt::SkipEmptyParts))
        calls << line.mid(int(program.size()) + 1);
    QCOMPARE(calls, elevated);
    QCOMPARE(QString::fromStdString(StoredOptions().readString("Startup")), QString::number(newStartup));

    const std::string unitFile = folder.file("systemd/units/quorsvc.service");
    // No unit, the unit left exactly as installed ("kept"), or a unit that quorsvc wrote whose
    // ExecStart names the service program.
    if (installedUnit.isEmpty())
        QVERIFY(!fileExists(unitFile));
    else if (installedUnit == "kept")
        QCOMPARE(readFile(unitFile), std::string("[Service]\n"));
    else
        QVERIFY2(readFile(unitFile).find("ExecStart=" + program + "\n") != std::string::npos,
                 readFile(unitFile).c_str());
    QCOMPARE(folder.systemctlLog().find("enable quorsvc.service") != std::string::npos, enabled);
    QCOMPARE(window.main->windowTitle(), running ? QStringLiteral("Quorvel [Running]") : QStringLiteral("Quorvel"));
    // Service mode brings the window up and hides the tray icon; Application shows the icon.
    QCOMPARE(window.main->trayIcon()->isVisible(), newStartup == 0);
    if (newStartup == 1)
        QVERIFY(window.main->isVisible() && !window.main->isMinimized());
    // In every row either the startup is Service or the mode is 0, and no autostart entry may
    // remain.
    QVERIFY(!fileExists(folder.file("autostart/quorman.desktop")));
}

// OK in Service startup stops the service, removes it, installs it and starts it again, each step begun by the end
// of the one before: OK gives the dialog back at once with OK and Cancel disabled, the main window's Start and Stop
// wait, and the dialog closes when the service runs again.
void OptionsDialogTest::okSequenceLeavesTheWindowAnswering() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 1, 0));
    const std::string program = folder.serviceProgram();
    folder.installService("active");
    Places places;
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    Window window(folder, places);
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    answers.clear();
    fs::remove(folder.file("Trace.log"));
    const QStringList items{"mnuBakStart", "mnuTrayStart", "mnuBakStop", "mnuTrayStop"};
    // The Start and Stop menu items, tray and main, that are enabled now.
    auto enabledItems = [&] {
        QStringList names;
        for (const QString& item : items)
            if (window.main->findChild<QAction*>(item)->isEnabled())
                names << item;
        return names;
    };
    bool openAfterOk = false;
    QStringList buttonsAfterOk;
    // Starts as "not seen", so a drive that never ran fails the comparison below.
    QStringList itemsAfterOk{"not seen"};
    QStringList traceAfterOk;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        choose(dialog, "cboMode", 1);
        click(dialog, "cmdOK");
        openAfterOk = dialog.isVisible();
        for (const char* button : {"cmdOK", "cmdCancel"})
            if (control<QPushButton>(dialog, button)->isEnabled())
                buttonsAfterOk << QString::fromLatin1(button);
        itemsAfterOk = enabledItems();
        traceAfterOk = traces(folder);
        // Cancel and the close box wait for the end too.
        dialog.reject();
    });
    QVERIFY(openAfterOk);
    QCOMPARE(buttonsAfterOk, QStringList());
    QCOMPARE(itemsAfterOk, QStringList());
    // The stop was asked for, and nothing after it.
    QVERIFY(!traceAfterOk.isEmpty());
    // At the moment OK returns only the stop request has been made; "Stopping scheduler service."
    // and every later step come from the event loop.
    QCOMPARE(traceAfterOk.last(), QStringLiteral("Trying to stop scheduler service."));

    const QStringList open{"Trying to interrogate service manager.", "Trying to open scheduler service.",
                           "Trying to interrogate scheduler service."};
    QCOMPARE(
        traces(folder),
        QStringList({"Trying to save scheduler options.", "Scheduler options saved.",
                     "Trying to update autostart entry.", "Autostart entry updated."}) +
            open +
            QStringList({"Reading scheduler service status: Started.", "Trying to stop scheduler service.",
                         "Stopping scheduler service."}) +
            open +
            QStringList({"Trying to uninstall scheduler service.", "Scheduler service uninstalled.",
                         "Trying to interrogate service manager.",
                         "Trying to install scheduler service (automatic start).", "Scheduler service installed."}) +
            open +
            QStringList({"Reading scheduler service status: Stopped.", "Trying to read scheduled task.",
                         "Scheduled tasks read.", "Trying to start scheduler service.",
                         "Starting scheduler service."}));
    QCOMPARE(answers.texts(), QStringList{Reminder});
    QStringList calls;
    for (const QString& line : QString::fromStdString(folder.pkexecLog()).split('\n', Qt::SkipEmptyParts))
        calls << line.mid(int(program.size()) + 1);
    // The mode is automatic, so the install carries no /manual argument.
    QCOMPARE(calls, QStringList({"/remove", "/install"}));
    QVERIFY(readFile(folder.file("systemd/units/quorsvc.service")).find("ExecStart=" + program + "\n") !=
            std::string::npos);
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QCOMPARE(enabledItems(), QStringList({"mnuBakStop", "mnuTrayStop"}));
}

// Each fault is applied after the dialog opens, so the window starts with a working, running
// service and meets the fault only on OK.
void OptionsDialogTest::removalFailures_data() {
    QTest::addColumn<QString>("fault");     // what goes wrong while the dialog is open
    QTest::addColumn<QStringList>("trace"); // after the options are saved
    QTest::addColumn<QStringList>("messages");
    const QString open = QStringLiteral("Trying to open scheduler service.");
    const QString manager = QStringLiteral("Trying to interrogate service manager.");
    const QString query = QStringLiteral("Trying to interrogate scheduler service.");
    const QString stopFail = QStringLiteral("Quorvel service stop fail.");
    // With systemd gone, the service is first reported not installed, then the removal cannot even
    // reach the service manager.
    QTest::newRow("service manager gone")
        << "no systemd"
        << QStringList{manager, "Scheduler service not installed.", manager, "Can't interrogate service manager."}
        << QStringList{"Quorvel service is not installed.", "Unable to open service manager.", Reminder};
    QTest::newRow("unit unreadable") << "unit loop" << QStringList{manager, open, "Can't open scheduler service.",
                                                                   manager, open, "Can't open scheduler service."}
                                     << QStringList{"Error opening Quorvel service.", "Unable to open Quorvel service.",
                                                    Reminder};
    // The scheduler's stop gives up first; the removal then waits for the stopping service, and keeps it.
    const QStringList opened{manager, open, query};
    // The stop fails once on its own and once more inside the removal, each failure shown as its
    // own box.
    QTest::newRow("stop never ends") << "stop hangs"
                                     << opened +
                                            QStringList{"Reading scheduler service status: Started.",
                                                        "Trying to stop scheduler service.",
                                                        "Can't stop scheduler service."} +
                                            opened + QStringList{"Can't stop scheduler service."}
                                     << QStringList{stopFail, stopFail, Reminder};
}

// Service to Application while the service cannot be removed: the messages and traces of the removal, the unit
// kept, quorsvc never asked to remove it, the options saved all the same.
void OptionsDialogTest::removalFailures() {
    QFETCH(QString, fault);
    QFETCH(QStringList, trace);
    QFETCH(QStringList, messages);
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 1, 0));
    std::ignore = folder.serviceProgram();
    folder.installService("active");
    Places places;
    // Caps the wait for a pending service at 1 s, so the hanging stop gives up quickly.
    places.serviceBound = 1s;
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    Window window(folder, places);
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    answers.clear();
    fs::remove(folder.file("Trace.log"));
    const std::string unitFile = folder.file("systemd/units/quorsvc.service");
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        if (fault == QLatin1String("no systemd")) {
            fs::remove_all(folder.file("systemd/running"));
        } else if (fault == QLatin1String("unit loop")) {
            fs::remove(unitFile);
            // A relative link with the unit's own name points at itself, so opening the unit fails
            // in both attempts.
            fs::create_symlink("quorsvc.service", unitFile);
        } else {
            // The service is left deactivating after a stop and never reaches stopped.
            writeFile(folder.file("systemd/state-after-stop"), "deactivating\n");
        }
        choose(dialog, "cboStartup", 0);
        click(dialog, "cmdOK");
    });
    const QStringList saved{"Trying to save scheduler options.", "Scheduler options saved.",
                            "Trying to update autostart entry.", "Autostart entry updated."};
    QCOMPARE(traces(folder), saved + trace);
    QCOMPARE(answers.texts(), messages);
    // quorsvc was never run through pkexec, so the removal was not attempted.
    QCOMPARE(QString::fromStdString(folder.pkexecLog()), QString());
    // The unit stays: still the self link, or the content it was installed with.
    QVERIFY(fs::is_symlink(unitFile) || readFile(unitFile) == "[Service]\n");
    QCOMPARE(StoredOptions().readString("Startup"), std::string("0"));
    // Startup was saved as Application all the same, so the tray icon shows.
    QVERIFY(window.main->trayIcon()->isVisible());
}

// The GBAK folder's browse button: a folder dialog titled "GBAK Folder" that opens on the folder typed; Cancel
// keeps the box, a folder chosen fills it.
void OptionsDialogTest::gbakFolderPicker() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 0, 0));
    fs::create_directories(folder.file("other/bin"));
    Places places;
    Window window(folder, places);
    const QString gbak = QString::fromStdString(folder.gbakFolder());
    const QString other = QString::fromStdString(folder.file("other/bin"));
    FileDialogSeen cancelled;
    FileDialogSeen chosen;
    QString afterCancel;
    QString afterChoice;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        auto browse = [&dialog] { click(dialog, "cmdGBakFolder"); };
        auto* box = control<QLineEdit>(dialog, "txtGBakFolder");
        // An empty answer cancels the folder dialog; the box must keep its text.
        cancelled = AnswerFileDialog(browse, QString());
        afterCancel = box->text();
        chosen = AnswerFileDialog(browse, other);
        afterChoice = box->text();
        click(dialog, "cmdCancel");
    });
    QVERIFY(cancelled.shown && chosen.shown);
    QCOMPARE(cancelled.title, QStringLiteral("GBAK Folder"));
    QCOMPARE(cancelled.folder, gbak);
    QCOMPARE(afterCancel, gbak);
    QCOMPARE(afterChoice, other);
    // Choosing a folder only fills the box: Cancel leaves GBAKFldr in the file as it was.
    QCOMPARE(StoredOptions().readString("GBAKFldr"), folder.gbakFolder());
}

// Application startup with Mode 1 writes an autostart entry, Mode 0 removes it, and a second
// removal is no error; a failed entry leaves the options saved.
void OptionsDialogTest::autostartEntry() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 0, 0));
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    auto ok = [&](int mode) {
        withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
            choose(dialog, "cboMode", mode);
            click(dialog, "cmdOK");
        });
    };
    const std::string entry = folder.file("autostart/quorman.desktop");
    ok(1);
    QVERIFY(fileExists(entry));
    // The program path holds a space ("my programs"), so Exec must quote it.
    QVERIFY2(readFile(entry).find("Exec=\"" + folder.file("my programs/quorman") + "\"\n") != std::string::npos,
             readFile(entry).c_str());
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Without the validator the test ends here, skipping the removal and failure checks below as
    // well.
    if (validator.isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {QString::fromStdString(entry)});
    // Up to 30 s for the validator; it must exit 0 and print nothing.
    QVERIFY(validate.waitForFinished(30'000));
    QVERIFY2(validate.exitCode() == 0 && validate.readAll().trimmed().isEmpty(), "desktop-file-validate complains");

    ok(0);
    QVERIFY(!fileExists(entry));
    ok(0); // nothing to remove: no error
    QCOMPARE(answers.texts(), QStringList({Reminder, Reminder, Reminder}));
    // The filter is case-sensitive; "utostart" catches both "autostart entry" and "Autostart
    // entry".
    QCOMPARE(traces(folder).filter(QStringLiteral("utostart")),
             QStringList({"Trying to update autostart entry.", "Autostart entry updated.",
                          "Trying to update autostart entry.", "Autostart entry updated.",
                          "Trying to update autostart entry.", "Autostart entry updated."}));

    // An autostart folder that cannot be made: the options are saved all the same, the error shown.
    fs::remove_all(folder.file("autostart"));
    // A plain file named autostart stands where the folder would be made, so the entry cannot be
    // written.
    writeFile(folder.file("autostart"), "");
    answers.clear();
    ok(1);
    QCOMPARE(answers.texts(), QStringList({"Error setting automatic startup on autostart entry.", Reminder}));
    QCOMPARE(StoredOptions().readString("Mode"), std::string("1"));
}

// With no running systemd, choosing Service is refused: a box explains, the combo falls back to
// Application, Startup=0 is saved and pkexec is never run.
void OptionsDialogTest::serviceForcedToApplicationWithoutSystemd() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 0, 0));
    fs::remove_all(folder.file("systemd/running"));
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    QString shown;
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) {
        choose(dialog, "cboStartup", 1);
        click(dialog, "cmdOK");
        shown = control<QComboBox>(dialog, "cboStartup")->currentText();
    });
    QCOMPARE(answers.texts(),
             QStringList({"Services are avaliable on Windows NT only. Application startup forced.", Reminder}));
    QCOMPARE(shown, QStringLiteral("Application"));
    QCOMPARE(StoredOptions().readString("Startup"), std::string("0"));
    QVERIFY(folder.pkexecLog().empty());
    QVERIFY(window.main->trayIcon()->isVisible());
}

// The options hold no GBAKFldr, so Start opens the options dialog instead of running the
// scheduler.
void OptionsDialogTest::checkOpensOptionsAndStartWaits() {
    GuiFolder folder;
    writeFile(configPath(), "[Options]\nStartup=0\nMode=0\nInfoRefresh=0\nTrace=1\n" + taskSection());
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    fs::remove(folder.file("Trace.log"));
    bool opened = false;
    withOptions(*window.main, "mnuBakStart", [&](TfOptions& dialog) {
        opened = true;
        type(dialog, "txtGBakFolder", QString::fromStdString(folder.gbakFolder()));
        click(dialog, "cmdOK");
    });
    QVERIFY(opened);
    // The completed options are saved, but the start that asked waits for the next Start.
    QVERIFY(answers.texts().isEmpty());
    QCOMPARE(StoredOptions().readString("GBAKFldr"), folder.gbakFolder());
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
    // OK stopped the scheduler where it ran, from within the start that opened the dialog.
    QVERIFY(traces(folder).contains(QStringLiteral("Stopping scheduler.")));
    QVERIFY(!traces(folder).contains(QStringLiteral("Starting scheduler.")));
    // The next Start finds complete options and runs the scheduler.
    window.main->findChild<QAction*>(QStringLiteral("mnuBakStart"))->trigger();
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
}

// Any OK in Application startup stops the scheduler to apply the options: one that ran before runs after, one that
// was stopped stays stopped.
void OptionsDialogTest::runningSchedulerRunsOnAfterOk() {
    GuiFolder folder;
    writeFile(configPath(), optionsFile(folder, 0, 0));
    Places places;
    Window window(folder, places);
    ModalAnswerer answers;
    answers.ignore(QStringLiteral("TfOptions"));
    // The scheduler runs in Application startup before the dialog opens.
    window.main->findChild<QAction*>(QStringLiteral("mnuBakStart"))->trigger();
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    fs::remove(folder.file("Trace.log"));
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) { click(dialog, "cmdOK"); });
    QCOMPARE(answers.texts(), QStringList{Reminder});
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel [Running]"));
    QVERIFY(window.main->findChild<QAction*>(QStringLiteral("mnuBakStop"))->isVisible());
    const QStringList trace = traces(folder);
    // Both lines must be traced; the restart follows the stop.
    QVERIFY(trace.indexOf(QStringLiteral("Stopping scheduler.")) <
            trace.indexOf(QStringLiteral("Starting scheduler.")));

    // Once stopped, an OK does not start the scheduler again.
    window.main->findChild<QAction*>(QStringLiteral("mnuBakStop"))->trigger();
    withOptions(*window.main, "mnuViewOptions", [&](TfOptions& dialog) { click(dialog, "cmdOK"); });
    QCOMPARE(window.main->windowTitle(), QStringLiteral("Quorvel"));
}

// Creates the QApplication and runs the slots in order; the moc include supplies the meta-object
// code for the Q_OBJECT class declared in this file.
QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
