// The task properties dialog on the offscreen platform, found through its controls' object names and driven by
// clicks and keys: the enable rules, the live labels, the checks before saving, the saved section and the round
// trip from New to a real backup.
#include "GuiFixture.h"

#include "ChildProgram.h"
#include "Firebird.h"
#include "HttpPeer.h"
#include "SshPeer.h"

#include "model/ConfigController.h"
#include "model/RunController.h"
#include "widgets/TfMain.h"
#include "widgets/TfProperties.h"

#include "core/ProfileStore.h"
#include "core/ProgramFolder.h"
#include "core/RunStatusFile.h"
#include "core/Scrambler.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <memory>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const QStringList MailControls = {"txtAddress",  "lblAddress",  "txtSMTP",         "lblSMTP",
                                  "txtSMTPport", "lblSMTPport", "txtSMTPuser",     "lblSMTPuser",
                                  "txtSMTPpass", "lblSMTPpass", "txtEmailSubject", "lblEmailSubject"};
const QStringList Days = {"chkMonday", "chkTuesday",  "chkWednesday", "chkThursday",
                          "chkFriday", "chkSaturday", "chkSunday"};
const QStringList LocalFileControls = {"lblLocalFolder",  "txtLocalFolder",  "cmdLocalFolder", "lblMirrorFolder",
                                       "txtMirrorFolder", "cmdMirrorFolder", "chkZipped",      "lblZipPass",
                                       "txtZipPass",      "chkFTPMirror1",   "chkS3Upload",    "chkVerifyRestore"};

// Drives a properties dialog like a user: each control is brought forward (its page, its target sub-page) before
// it is clicked or typed into.
struct Driver {
    TfProperties* dialog = nullptr;

    template <typename T> T* find(const QString& name) const {
        T* item = dialog->findChild<T*>(name);
        if (!item)
            qWarning("no control %s", qPrintable(name));
        return item;
    }
    void reveal(QWidget* control) const {
        auto* pages = find<QTabWidget>(QStringLiteral("tabProperties"));
        for (int index = 0; index < pages->count(); ++index) {
            if (pages->widget(index)->isAncestorOf(control) && pages->currentIndex() != index)
                QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(index).center());
        }
        for (const char* sub : {"tabTargetGeneral", "tabTargetFTP", "tabTargetS3"}) {
            QWidget* page = find<QWidget>(QString::fromLatin1(sub));
            if (page->isAncestorOf(control) && !page->isVisible())
                QTest::mouseClick(find<QPushButton>(QStringLiteral("cmd") + QString::fromLatin1(sub).mid(3)),
                                  Qt::LeftButton);
        }
    }
    void click(const QString& name) const {
        auto* button = find<QAbstractButton>(name);
        reveal(button);
        // A check box or radio button reacts on its indicator and caption, not on the empty rest of its row.
        const bool small = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
        QTest::mouseClick(button, Qt::LeftButton, {},
                          small ? QPoint(6, button->height() / 2) : button->rect().center());
    }
    void type(const QString& name, const QString& text) const {
        QWidget* box = find<QWidget>(name);
        if (auto* combo = qobject_cast<QComboBox*>(box))
            box = combo->lineEdit();
        reveal(box);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    void slide(const QString& name, int value) const {
        auto* bar = find<QSlider>(name);
        reveal(bar);
        bar->setFocus();
        QTest::keyClick(bar, Qt::Key_Home);
        for (int step = bar->minimum(); step < value; ++step)
            QTest::keyClick(bar, Qt::Key_Right);
    }
    void ok() const { QTest::mouseClick(find<QPushButton>(QStringLiteral("cmdOK")), Qt::LeftButton); }
    QString text(const QString& name) const {
        if (auto* combo = dialog->findChild<QComboBox*>(name))
            return combo->currentText();
        if (auto* label = dialog->findChild<QLabel*>(name))
            return label->text();
        return find<QLineEdit>(name)->text();
    }
    bool enabled(const QString& name) const { return find<QWidget>(name)->isEnabled(); }
    bool checked(const QString& name) const { return find<QAbstractButton>(name)->isChecked(); }
};

// A dialog of its own, opened on the folder's configuration file as the main window opens it.
struct Dialog : Driver {
    Dialog(const GuiFolder&, bool newTask, int number = 0, PropertiesSetup setup = {})
        : config(std::make_unique<ConfigController>(configPath())) {
        bool created = false;
        config->readOptions({1280, 1024}, created);
        owned = std::make_unique<TfProperties>(nullptr, *config, std::move(setup), newTask, number);
        dialog = owned.get();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
    }
    std::unique_ptr<ConfigController> config;
    std::unique_ptr<TfProperties> owned;
};

std::string sectionText(const std::string& file, const std::string& name) {
    ProfileStore store;
    store.parse(file);
    std::string text;
    if (const ProfileSection* section = store.find(name)) {
        for (const std::string& key : section->keyNames())
            text += key + "=" + section->readString(key) + "\n";
    }
    return text;
}

// Runs act once on the properties dialog when the main window has opened it modally.
class OnDialog : public QObject {
public:
    explicit OnDialog(std::function<void(Driver&)> act) : m_act(std::move(act)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<TfProperties*>(QApplication::activeModalWidget());
            if (m_done || !dialog || !dialog->isVisible())
                return;
            m_done = true;
            Driver driver{dialog};
            m_act(driver);
            // A failed check inside act leaves the dialog open: close it so the test goes on to report.
            if (dialog->isVisible())
                dialog->reject();
        });
        m_timer.start(10);
    }
    bool done() const { return m_done; }

private:
    std::function<void(Driver&)> m_act;
    QTimer m_timer;
    bool m_done = false;
};

// The service program beside the folder's configuration, run with input on its standard input; its output, and its
// errors after "stderr:".
std::string runService(const GuiFolder& folder, const std::vector<std::string>& args, const std::string& input = {}) {
    const std::string program = folder.file("quorsvc");
    if (!fs::exists(program))
        fs::copy_file(QUORSVC_TESTBUILD_PATH, program);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    writeFile(folder.file("quorsvc.in"), input);
    ChildProgram child(argv, std::nullopt, folder.file("quorsvc.out"), folder.file("quorsvc.err"),
                       folder.file("quorsvc.in"));
    const int code = child.waitExit(60s).value_or(-1);
    const std::string errors = readFile(folder.file("quorsvc.err"));
    return readFile(folder.file("quorsvc.out")) + (code == 0 && errors.empty() ? "" : "stderr: " + errors);
}

bool isProperties(QWidget* window) {
    return qobject_cast<TfProperties*>(window) != nullptr;
}

std::unique_ptr<TfMain> mainWindow(const GuiFolder& folder) {
    ManagerSetup setup;
    setup.systemd = folder.systemd();
    setup.gbakLocations = {};
    setup.interbaseIni = folder.file("INTERBAS.INI");
    setup.databasesConf = {};
    auto main = std::make_unique<TfMain>(setup);
    main->show();
    return main;
}

QString selectedNumber(TfMain& main) {
    const QModelIndexList rows =
        main.findChild<QTreeView*>(QStringLiteral("lstMain"))->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

} // namespace

class PropertiesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pagesAndControls();
    void everyControlHasAnAccessibleName();
    void enableRules_data();
    void enableRules();
    void liveLabels_data();
    void liveLabels();
    void knownDatabasesFillTheList();
    void browseButtonsFillTheBoxes();
    void validateTask_data();
    void validateTask();
    void deviceTaskMatchesTheReferenceFile();
    void typedPortsAndReopenedValues();
    void ftpSecurityChoiceFieldsAndHostKey();
    void notifySendTest();
    void newTaskCancelledUsesNoNumber();
    void propertiesSavesSelectsAndReminds();
    void roundTripToARealBackup();
    void commandLineAndDialogAgree();
    void untouchedLongPasswordKept();
    void linuxWordsOnScreen();
};

void PropertiesTest::init() {
    QApplication::setQuitOnLastWindowClosed(false);
}

void PropertiesTest::pagesAndControls() {
    GuiFolder folder;
    Dialog d(folder, true);
    QCOMPARE(d.dialog->windowTitle(), QStringLiteral("New Backup Task"));
    auto* pages = d.find<QTabWidget>(QStringLiteral("tabProperties"));
    const QStringList names = {"tabSource", "tabTarget",     "tabOptions", "tabLogging",
                               "tabEmail",  "tabBackupPlan", "TabSheet1"};
    const QStringList captions = {"Source", "Target", "Options", "Logging", "Email", "Backup plan", "Actions"};
    QCOMPARE(pages->count(), 7);
    for (int index = 0; index < 7; ++index) {
        QCOMPARE(pages->widget(index)->objectName(), names[index]);
        QCOMPARE(pages->tabText(index), captions[index]);
        auto* picture = pages->widget(index)->findChild<QLabel*>(QStringLiteral("img") + names[index].mid(3));
        QVERIFY2(picture && !picture->pixmap().isNull(), qPrintable(names[index]));
    }
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(d.find<QStackedWidget>(QStringLiteral("pcTarget"))->currentWidget()->objectName(),
             QStringLiteral("tabTargetGeneral"));
    // Captions and accessible names.
    const std::pair<const char*, const char*> captioned[] = {
        {"optFile", "Backup file"},
        {"optDevice", "Storage device (tape)"},
        {"chkFTPMirror1", "Mirror to FTP server"},
        {"chkS3Upload", "Upload to S3 bucket"},
        {"chkS3PathStyle", "Path-style addressing"},
        {"chkZipped", "Zip backup file"},
        {"chkUseServiceManager", "Create backup using Service Manager"},
        {"chkCompressed", "Do not create a compressed backup"},
        {"chkVerifyRestore", "Verify the backup by a test restore"},
        {"chkEMailError", "E-mail error log file when an error occurs"},
        {"chkZipLogFile", "Include log file in ZIP"},
        {"optPlain", "Plain set"},
        {"optSmart", "Smart set"},
        {"chkUnlimited", "Unlimited"},
        {"chkISC_PASSWORD", "Use ISC_PASSWORD"},
    };
    for (const auto& [name, caption] : captioned) {
        auto* button = d.find<QAbstractButton>(QString::fromLatin1(name));
        QCOMPARE(button->text(), QString::fromLatin1(caption));
        QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
    }
    QCOMPARE(d.text("lblLast"), QStringLiteral("Last 5 weeks and 6 months preserved"));
    QCOMPARE(d.text("lblFTPuser"), QStringLiteral("Username                            (optional)"));
    QCOMPARE(d.find<QLineEdit>(QStringLiteral("txtFTPuser"))->accessibleName(), QStringLiteral("Username (optional)"));
    QCOMPARE(d.find<QComboBox>(QStringLiteral("cboDatabase"))->accessibleName(), QStringLiteral("Database to backup"));
    // Masks, limits, ranges.
    for (const char* masked : {"txtPassword", "txtConfirmPsw", "txtZipPass", "txtFTPpass", "txtSMTPpass"})
        QCOMPARE(d.find<QLineEdit>(QString::fromLatin1(masked))->echoMode(), QLineEdit::Password);
    QCOMPARE(d.find<QLineEdit>(QStringLiteral("txtPassword"))->maxLength(), 127);
    QCOMPARE(d.find<QLineEdit>(QStringLiteral("txtConfirmPsw"))->maxLength(), 127);
    auto* preserved = d.find<QSlider>(QStringLiteral("trkPreserved"));
    QCOMPARE(QList<int>({preserved->minimum(), preserved->maximum(), preserved->pageStep()}), QList<int>({1, 365, 10}));
    auto* hour = d.find<QSlider>(QStringLiteral("trkBakTime"));
    QCOMPARE(QList<int>({hour->minimum(), hour->maximum(), hour->pageStep()}), QList<int>({0, 23, 6}));
    auto* minute = d.find<QSlider>(QStringLiteral("trkBakMinute"));
    QCOMPARE(QList<int>({minute->maximum(), minute->tickInterval()}), QList<int>({59, 5}));
    for (const char* browse :
         {"cmdDatabase", "cmdLocalFolder", "cmdMirrorFolder", "cmdLogFile", "cmdBeforeExecute", "cmdAfterExecute"})
        QVERIFY(!d.find<QToolButton>(QString::fromLatin1(browse))->icon().isNull());
    // The new-task values.
    QCOMPARE(d.text("cboDatabase"), QString::fromLatin1(DatabasePlaceholder));
    QCOMPARE(d.text("txtDevice"), QStringLiteral("/dev/st0"));
    for (const char* on : {"optFile", "optSmart", "chkSummary", "chkTransportable", "optPriorityNormal",
                           "optMailSecurityNone", "chkMonday", "chkFriday"})
        QVERIFY2(d.checked(QString::fromLatin1(on)), on);
    for (const char* off : {"optDevice", "optPlain", "chkSaturday", "chkSunday", "chkUseServiceManager", "chkUnlimited",
                            "chkVerifyRestore", "chkLogFile"})
        QVERIFY2(!d.checked(QString::fromLatin1(off)), off);
    QCOMPARE(d.find<QSlider>(QStringLiteral("trkBakTime"))->value(), 22);
    // Enter and Esc leave the dialog open, also from an edit box.
    d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(d.find<QLineEdit>(QStringLiteral("txtUser")), key);
        QTest::keyClick(d.dialog, key);
    }
    QVERIFY(d.dialog->isVisible());
    QCOMPARE(d.dialog->result(), 0);
    QVERIFY(!d.find<QPushButton>(QStringLiteral("cmdOK"))->isDefault());
    QVERIFY(!d.find<QPushButton>(QStringLiteral("cmdCancel"))->autoDefault());
}

void PropertiesTest::everyControlHasAnAccessibleName() {
    GuiFolder folder;
    Dialog d(folder, true);
    const ControlNames names = AccessibleNamesUnder(d.dialog);
    QVERIFY2(names.unnamed.isEmpty(), qPrintable(names.unnamed.join(QStringLiteral(", "))));
    for (const char* control : {"cboDatabase", "txtPassword", "optFile", "chkMonday", "trkPreserved", "txtFTPhost",
                                "txtSMTPpass", "cmdOK", "cmdCancel"})
        QVERIFY2(NamesControl(names.checked, QString::fromLatin1(control)), control);
    // On Linux Qt names an editable box by its text: the screen reader finds its label through the relation, and
    // its edit by name. The minute bar has a name of its own beside the hour's.
    auto* database = d.find<QComboBox>(QStringLiteral("cboDatabase"));
    QStringList labels;
    for (const auto& [related, relation] :
         QAccessible::queryAccessibleInterface(database)->relations(QAccessible::Label))
        labels << related->text(QAccessible::Name);
    // The label first; Qt adds the titled group around the box.
    QVERIFY2(!labels.isEmpty() && labels.first() == QStringLiteral("Database to backup"), qPrintable(labels.join('|')));
    QCOMPARE(database->lineEdit()->accessibleName(), QStringLiteral("Database to backup"));
    QAccessibleInterface* minute =
        QAccessible::queryAccessibleInterface(d.find<QSlider>(QStringLiteral("trkBakMinute")));
    QCOMPARE(minute->text(QAccessible::Name), QStringLiteral("Backup minute"));
    QAccessibleInterface* hour = QAccessible::queryAccessibleInterface(d.find<QSlider>(QStringLiteral("trkBakTime")));
    QCOMPARE(hour->text(QAccessible::Name), QStringLiteral("Backup hour"));
}

void PropertiesTest::enableRules_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("unchecked");
    const QStringList plainSet = {"lblPreserved", "trkPreserved", "lblPreservedLbl", "chkUnlimited"};
    const QStringList logBoxes = {"chkSummary", "txtLogFile", "cmdLogFile", "chkEMail"};
    QTest::newRow("new task") << QStringList() << LocalFileControls + Days + QStringList({"optPlain", "lblLast"})
                              << plainSet + MailControls + logBoxes + QStringList({"txtDevice", "chkZipLogFile"})
                              << QStringList({"optFile", "optSmart"}) << QStringList({"optDevice"});
    QTest::newRow("tape target") << QStringList({"optDevice"})
                                 << QStringList({"txtDevice", "lblDevice", "txtFTPhost", "txtFTPport", "txtFTPuser",
                                                 "txtFTPpass", "txtFTPfolder", "chkFTPpassive", "trkBakTime",
                                                 "trkBakMinute", "lblBakTimeLbl", "chkLogFile", "chkEMailError",
                                                 "optMailSecurityTLS", "cboDatabase", "txtSkipData"})
                                 << LocalFileControls + Days + plainSet +
                                        QStringList({"optPlain", "optSmart", "lblLast"})
                                 << QStringList({"optDevice", "optSmart"}) << QStringList({"optFile"});
    QTest::newRow("tape, then file") << QStringList({"optDevice", "optFile"})
                                     << LocalFileControls + Days + QStringList({"optPlain", "optSmart", "lblLast"})
                                     << QStringList({"txtDevice", "lblDevice"}) << QStringList({"optSmart"})
                                     << QStringList({"optPlain"});
    QTest::newRow("plain set") << QStringList({"optPlain"}) << plainSet + Days << QStringList({"lblLast"})
                               << QStringList({"optPlain"}) << QStringList({"optSmart"});
    QTest::newRow("unlimited") << QStringList({"optPlain", "chkUnlimited"})
                               << QStringList({"lblPreserved", "chkUnlimited"})
                               << QStringList({"trkPreserved", "lblPreservedLbl"}) << QStringList({"chkUnlimited"})
                               << QStringList();
    QTest::newRow("unlimited, unchecked again") << QStringList({"optPlain", "chkUnlimited", "chkUnlimited"}) << plainSet
                                                << QStringList() << QStringList() << QStringList();
    QTest::newRow("log with summary only")
        << QStringList({"chkLogFile"}) << logBoxes << MailControls + QStringList({"chkZipLogFile"})
        << QStringList({"chkSummary"}) << QStringList();
    QTest::newRow("log without summary") << QStringList({"chkLogFile", "chkSummary"}) << QStringList({"chkZipLogFile"})
                                         << MailControls << QStringList() << QStringList({"chkSummary"});
    QTest::newRow("unzipping unchecks the log in the zip")
        << QStringList({"chkLogFile", "chkSummary", "chkZipped", "chkZipLogFile", "chkZipped"}) << QStringList()
        << QStringList({"chkZipLogFile"}) << QStringList() << QStringList({"chkZipLogFile"});
    QTest::newRow("summary only disables the log in the zip")
        << QStringList({"chkLogFile", "chkSummary", "chkZipped", "chkZipLogFile", "chkSummary"}) << QStringList()
        << QStringList({"chkZipLogFile"}) << QStringList({"chkZipLogFile"}) << QStringList();
    QTest::newRow("error e-mail alone") << QStringList({"chkEMailError"}) << MailControls << logBoxes << QStringList()
                                        << QStringList();
    QTest::newRow("log e-mail") << QStringList({"chkLogFile", "chkEMail"}) << MailControls + logBoxes << QStringList()
                                << QStringList() << QStringList();
    QTest::newRow("service manager and environment credentials")
        << QStringList({"chkUseServiceManager", "chkISC_USER", "chkISC_PASSWORD"})
        << QStringList({"txtUser", "txtPassword", "txtConfirmPsw", "cboDatabase", "cmdDatabase", "chkCompressed",
                        "optPriorityLow", "txtSkipData", "txtBeforeExecuteFile", "cmdAfterExecute"})
        << QStringList() << QStringList({"chkUseServiceManager"}) << QStringList();
}

void PropertiesTest::enableRules() {
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, unchecked);
    GuiFolder folder;
    Dialog d(folder, true);
    for (const QString& name : clicks)
        d.click(name);
    for (const QString& name : enabled)
        QVERIFY2(d.enabled(name), qPrintable(name + " disabled"));
    for (const QString& name : disabled)
        QVERIFY2(!d.enabled(name), qPrintable(name + " enabled"));
    for (const QString& name : checked)
        QVERIFY2(d.checked(name), qPrintable(name + " unchecked"));
    for (const QString& name : unchecked)
        QVERIFY2(!d.checked(name), qPrintable(name + " checked"));
}

void PropertiesTest::liveLabels_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("time");
    QTest::newRow("midnight") << 0 << 0 << "0.00 am";
    QTest::newRow("before noon") << 11 << 59 << "11.59 am";
    QTest::newRow("noon") << 12 << 5 << "12.05 pm";
    QTest::newRow("afternoon") << 13 << 0 << "1.00 pm";
    QTest::newRow("new-task default") << -1 << -1 << "10.00 pm";
}

void PropertiesTest::liveLabels() {
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, time);
    GuiFolder folder;
    Dialog d(folder, true);
    if (hour >= 0) {
        d.slide(QStringLiteral("trkBakTime"), hour);
        d.slide(QStringLiteral("trkBakMinute"), minute);
    }
    QCOMPARE(d.text("lblBakTimeLbl"), time);
    d.click(QStringLiteral("optPlain"));
    d.slide(QStringLiteral("trkPreserved"), 12);
    QCOMPARE(d.text("lblPreservedLbl"), QStringLiteral("12"));
    QTest::keyClick(d.find<QSlider>(QStringLiteral("trkPreserved")), Qt::Key_PageUp);
    QCOMPARE(d.text("lblPreservedLbl"), QStringLiteral("22"));
}

void PropertiesTest::knownDatabasesFillTheList() {
    GuiFolder folder;
    writeFile(folder.file("INTERBAS.INI"), "[srv]\nUSERNAME=remote\nNETWORKPROTOCOL=TCP/IP\nDATABASE0=/data/b.fdb\n"
                                           "[LOCAL SERVER]\nUSERNAME=local\nDATABASE0=/data/l.fdb\n");
    writeFile(folder.file("databases.conf"), "employee = /srv/employee.fdb\n");
    {
        Dialog d(folder, true, 0, {folder.file("INTERBAS.INI"), {folder.file("databases.conf")}, "", ""});
        auto* list = d.find<QComboBox>(QStringLiteral("cboDatabase"));
        QStringList items;
        for (int index = 0; index < list->count(); ++index)
            items << list->itemText(index);
        QCOMPARE(items, QStringList({"srv:/data/b.fdb", "/data/l.fdb", "employee"}));
        QCOMPARE(d.text("cboDatabase"), QStringLiteral("srv:/data/b.fdb"));
        QCOMPARE(d.text("txtUser"), QStringLiteral("local"));
    }
    // Firebird's own security database is listed, never proposed.
    writeFile(folder.file("databases.conf"), "security.db = /var/lib/firebird/3.0/system/security3.fdb\n"
                                             "employee = /srv/employee.fdb\n");
    {
        Dialog d(folder, true, 0, {"", {folder.file("databases.conf")}, "", ""});
        QCOMPARE(d.find<QComboBox>(QStringLiteral("cboDatabase"))->count(), 2);
        QCOMPARE(d.text("cboDatabase"), QStringLiteral("employee"));
    }
    writeFile(folder.file("databases.conf"), "security.db = /var/lib/firebird/3.0/system/security3.fdb\n");
    {
        Dialog d(folder, true, 0, {"", {folder.file("databases.conf")}, "", ""});
        QCOMPARE(d.text("cboDatabase"), QString::fromLatin1(DatabasePlaceholder));
    }
    // An existing task takes its stored values over the scan's; its user follows the pair rule.
    writeFile(folder.file("QUORMAN.CFG"), "[Task4]\nDatabase=/data/mine.fdb\n");
    Dialog d(folder, false, 4, {folder.file("INTERBAS.INI"), {}, "", ""});
    QCOMPARE(d.dialog->windowTitle(), QStringLiteral("Properties"));
    QCOMPARE(d.text("cboDatabase"), QStringLiteral("/data/mine.fdb"));
    QCOMPARE(d.text("txtUser"), QString());
}

// The database picker (a file dialog the dialog keeps) and the backup folder picker: their titles, the folder
// they open in, a cancel that keeps the box, a choice that fills it.
void PropertiesTest::browseButtonsFillTheBoxes() {
    GuiFolder folder(std::string("[Options]\nStartup=0\n"));
    fs::create_directories(folder.file("data"));
    fs::create_directories(folder.file("backup"));
    const QString database = QString::fromStdString(folder.file("data/shop.fdb"));
    writeFile(database.toStdString(), "database");
    Dialog d(folder, true);
    const QString typed = QString::fromStdString(folder.file("data/typed.fdb"));
    d.type(QStringLiteral("cboDatabase"), typed);
    auto click = [&d](const char* button) { return [&d, button] { d.click(QString::fromLatin1(button)); }; };

    FileDialogSeen seen = AnswerFileDialog(click("cmdDatabase"), QString());
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Database to backup"));
    QCOMPARE(seen.folder, QString::fromStdString(folder.file("data")));
    QCOMPARE(d.text("cboDatabase"), typed);
    seen = AnswerFileDialog(click("cmdDatabase"), database);
    QVERIFY(seen.shown);
    QCOMPARE(d.text("cboDatabase"), database);

    const QString backup = QString::fromStdString(folder.file("backup"));
    d.type(QStringLiteral("txtLocalFolder"), QStringLiteral("/typed/folder"));
    seen = AnswerFileDialog(click("cmdLocalFolder"), QString());
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Backup Folder"));
    QCOMPARE(d.text("txtLocalFolder"), QStringLiteral("/typed/folder"));
    seen = AnswerFileDialog(click("cmdLocalFolder"), backup);
    QCOMPARE(d.text("txtLocalFolder"), backup);

    // A CA file and a private key are plain files: their buttons list every file, as the database's does; the
    // programs' buttons list only files that can be run.
    d.click(QStringLiteral("chkFTPMirror1"));
    auto* security = d.find<QComboBox>(QStringLiteral("cboFTPSecurity"));
    d.reveal(security);
    security->setCurrentIndex(1);
    seen = AnswerFileDialog(click("cmdFTPCAFile"), QString());
    QCOMPARE(seen.title, QStringLiteral("CA certificates file"));
    QVERIFY(!seen.programsOnly);
    security->setCurrentIndex(3);
    seen = AnswerFileDialog(click("cmdSFTPKeyFile"), QString());
    QCOMPARE(seen.title, QStringLiteral("Private key file"));
    QVERIFY(!seen.programsOnly);
    seen = AnswerFileDialog(click("cmdDatabase"), QString());
    QVERIFY(!seen.programsOnly);
    seen = AnswerFileDialog(click("cmdBeforeExecute"), QString());
    QVERIFY(seen.programsOnly);
    QVERIFY(d.dialog->isVisible());
}

namespace {

struct CheckCase {
    const char* name;
    std::function<void(Driver&, const GuiFolder&)> change;
    const char* message; // nullptr: every check passes and the task is saved
    PropertiesPage page;
    TargetPage sub;
    const char* focus;
    const char* answer = "OK";
    const char* iscUser = "";
};

using P = PropertiesPage;
using T = TargetPage;

std::vector<CheckCase> checkCases() {
    auto type = [](const char* box, std::string text) {
        return [box, text](Driver& d, const GuiFolder&) {
            d.type(QString::fromLatin1(box), QString::fromStdString(text));
        };
    };
    auto clicks = [](QStringList names) {
        return [names](Driver& d, const GuiFolder&) {
            for (const QString& name : names)
                d.click(name);
        };
    };
    auto log = [](const char* name) {
        return [name](Driver& d, const GuiFolder& folder) {
            d.click(QStringLiteral("chkLogFile"));
            d.type(QStringLiteral("txtLogFile"),
                   QString::fromStdString(name[0] == '+' ? folder.dir().path() + (name + 1) : std::string(name)));
        };
    };
    return {
        {"valid", [](Driver&, const GuiFolder&) {}, nullptr, P::Source, T::Local, ""},
        {"no database", type("cboDatabase", ""), "Specify database to backup.", P::Source, T::Local, "cboDatabase"},
        {"local file missing, not remote", type("cboDatabase", "/no/such.fdb"),
         "Database file not found. Is it a remote database ?", P::Source, T::Local, "cboDatabase", "No"},
        {"local file missing, remote", type("cboDatabase", "/no/such.fdb"), nullptr, P::Source, T::Local, "", "Yes"},
        {"remote connection strings", type("cboDatabase", "srv/3051:/db/x.fdb"), nullptr, P::Source, T::Local, ""},
        {"no user", type("txtUser", ""), "Insert user name.", P::Source, T::Local, "txtUser"},
        {"ISC_USER not set", clicks({"chkISC_USER"}), "Environment variable ISC_USER is not set.", P::Source, T::Local,
         "txtUser"},
        {"ISC_USER set at start",
         [](Driver& d, const GuiFolder&) {
             d.type(QStringLiteral("txtUser"), QString());
             d.click(QStringLiteral("chkISC_USER"));
         },
         nullptr, P::Source, T::Local, "", "OK", "envuser"},
        {"no password",
         [](Driver& d, const GuiFolder&) {
             d.type(QStringLiteral("txtPassword"), QString());
             d.type(QStringLiteral("txtConfirmPsw"), QString());
         },
         "Insert password.", P::Source, T::Local, "txtPassword"},
        {"ISC_PASSWORD not set", clicks({"chkISC_PASSWORD"}), "Environment variable ISC_PASSWORD is not set.",
         P::Source, T::Local, "txtPassword"},
        {"confirmation differs in case", type("txtConfirmPsw", "Masterkey"), "Password incorrectly confirmed.",
         P::Source, T::Local, "txtPassword"},
        {"no backup folder", type("txtLocalFolder", ""), "Insert backup folder.", P::Target, T::Local,
         "txtLocalFolder"},
        {"backup folder missing", type("txtLocalFolder", "/no/such/folder"), "Backup folder not found.", P::Target,
         T::Local, "txtLocalFolder"},
        {"mirror folder missing", type("txtMirrorFolder", "/no/such/mirror"), "Mirror backup folder not found.",
         P::Target, T::Local, "txtMirrorFolder"},
        // Folders that exist from the manager's working folder, but not from a run's.
        {"backup folder relative", type("txtLocalFolder", "."), "Backup folder must be a full path.", P::Target,
         T::Local, "txtLocalFolder"},
        {"mirror folder relative", type("txtMirrorFolder", "./"), "Mirror backup folder must be a full path.",
         P::Target, T::Local, "txtMirrorFolder"},
        {"mirror is the backup folder",
         [](Driver& d, const GuiFolder& folder) {
             d.type(QStringLiteral("txtMirrorFolder"), QString::fromStdString(folder.file("backup") + "/"));
         },
         "Backup and mirror backup must be different.", P::Target, T::Local, "txtMirrorFolder"},
        {"no device, while the FTP sub-page is shown",
         [](Driver& d, const GuiFolder&) {
             d.click(QStringLiteral("optDevice"));
             d.type(QStringLiteral("txtDevice"), QString());
             d.click(QStringLiteral("cmdTargetFTP"));
         },
         "Insert storage device ID.", P::Target, T::Local, "txtDevice"},
        {"FTP mirror left on for a tape", clicks({"chkFTPMirror1", "optDevice"}), "Insert FTP host.", P::Target, T::Ftp,
         "txtFTPhost"},
        {"S3 upload without endpoint", clicks({"chkS3Upload"}), "Insert S3 endpoint URL.", P::Target, T::S3,
         "txtS3Endpoint"},
        {"S3 upload without bucket",
         [](Driver& d, const GuiFolder&) {
             d.click(QStringLiteral("chkS3Upload"));
             d.type(QStringLiteral("txtS3Endpoint"), QStringLiteral("https://s3.example.org"));
         },
         "Insert S3 bucket.", P::Target, T::S3, "txtS3Bucket"},
        {"no log file name", log(""), "Insert log file name.", P::Logging, T::Local, "txtLogFile"},
        {"log file without folder", log("backup.log"), "Log file folder not found.", P::Logging, T::Local,
         "txtLogFile"},
        {"log file names a folder", log("+/"), "Insert log file name.", P::Logging, T::Local, "txtLogFile"},
        {"log file relative", log("./run.log"), "Log file must be a full path.", P::Logging, T::Local, "txtLogFile"},
        {"error e-mail without address", clicks({"chkEMailError"}), "Insert e-mail address.", P::Email, T::Local,
         "txtAddress"},
        {"log e-mail without SMTP server",
         [log](Driver& d, const GuiFolder& folder) {
             log("+/run.log")(d, folder);
             d.click(QStringLiteral("chkEMail"));
             d.type(QStringLiteral("txtAddress"), QStringLiteral("dba@example.org"));
         },
         "Insert SMTP server.", P::Email, T::Local, "txtSMTP"},
        {"no day for a file", clicks(Days.mid(0, 5)), "Select at least one day.", P::BackupPlan, T::Local, "chkMonday"},
        {"no day for a tape", clicks(Days.mid(0, 5) + QStringList({"optDevice"})), nullptr, P::Source, T::Local, ""},
    };
}

} // namespace

void PropertiesTest::validateTask_data() {
    QTest::addColumn<int>("index");
    const std::vector<CheckCase> cases = checkCases();
    for (size_t index = 0; index < cases.size(); ++index)
        QTest::newRow(cases[index].name) << int(index);
}

void PropertiesTest::validateTask() {
    QFETCH(int, index);
    const CheckCase check = checkCases()[size_t(index)];
    GuiFolder folder(std::string("[Options]\nStartup=0\n"));
    fs::create_directories(folder.file("backup"));
    writeFile(folder.file("db.fdb"), "database");
    Dialog d(folder, true, 0, {"", {}, check.iscUser, ""});
    d.type(QStringLiteral("cboDatabase"), QString::fromStdString(folder.file("db.fdb")));
    d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
    d.type(QStringLiteral("txtPassword"), QStringLiteral("masterkey"));
    d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("masterkey"));
    d.type(QStringLiteral("txtLocalFolder"), QString::fromStdString(folder.file("backup") + "/"));
    check.change(d, folder);
    QSignalSpy saved(d.dialog, &TfProperties::saved);
    ModalAnswerer answers(QString::fromLatin1(check.answer));
    d.ok();
    // The backup folder loses its trailing separator whatever the checks find.
    QCOMPARE(d.text("txtLocalFolder").endsWith(QLatin1Char('/')), false);
    if (!check.message) {
        QCOMPARE(saved.count(), 1);
        QVERIFY(!d.dialog->isVisible());
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QVERIFY(folder.config().find("[Task1]") != std::string::npos);
        return;
    }
    QCOMPARE(saved.count(), 0);
    QVERIFY(d.dialog->isVisible());
    QVERIFY(folder.config().find("[Task") == std::string::npos);
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen()[0].text, QString::fromLatin1(check.message));
    QCOMPARE(answers.seen()[0].title, QString::fromLatin1(check.answer == QLatin1String("No") ? "Confirm" : "Error"));
    QCOMPARE(d.find<QTabWidget>(QStringLiteral("tabProperties"))->currentIndex(), int(check.page));
    if (check.page == PropertiesPage::Target)
        QCOMPARE(d.find<QStackedWidget>(QStringLiteral("pcTarget"))->currentIndex(), int(check.sub));
    QWidget* focus = d.find<QWidget>(QString::fromLatin1(check.focus));
    QVERIFY2(d.dialog->focusWidget() == focus || focus->isAncestorOf(d.dialog->focusWidget()),
             qPrintable(d.dialog->focusWidget()->objectName()));
}

void PropertiesTest::deviceTaskMatchesTheReferenceFile() {
    // The reference file holds the tape task as the second task: the dialog writes the same bytes after the first.
    const std::string golden = readFile(CORE_TEST_DATA "/golden.cfg");
    const size_t second = golden.find("[Task2]");
    QVERIFY(second != std::string::npos);
    GuiFolder folder(golden.substr(0, second));
    Dialog d(folder, true, 0, {"", {}, "", ""});
    ModalAnswerer answers(QStringLiteral("Yes"));
    d.type(QStringLiteral("cboDatabase"), QStringLiteral("/data/stock.fdb"));
    d.type(QStringLiteral("txtUser"), QStringLiteral("backup"));
    d.type(QStringLiteral("txtPassword"), QStringLiteral("tape82"));
    d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("tape82"));
    // Values typed into the file target's boxes before the tape is chosen are not kept.
    d.type(QStringLiteral("txtLocalFolder"), QStringLiteral("/backup"));
    d.click(QStringLiteral("chkZipped"));
    d.type(QStringLiteral("txtZipPass"), QStringLiteral("zip"));
    d.click(QStringLiteral("optDevice"));
    d.type(QStringLiteral("txtDevice"), QStringLiteral("/dev/nst0"));
    d.type(QStringLiteral("txtFTPhost"), QStringLiteral("ftp.example.org"));
    d.type(QStringLiteral("txtFTPport"), QStringLiteral("2121"));
    d.type(QStringLiteral("txtFTPuser"), QStringLiteral("u"));
    d.click(QStringLiteral("chkTransportable"));
    d.click(QStringLiteral("optMailSecuritySSL"));
    d.slide(QStringLiteral("trkBakTime"), 3);
    d.slide(QStringLiteral("trkBakMinute"), 30);
    d.ok();
    QCOMPARE(answers.texts(), QStringList({"Database file not found. Is it a remote database ?"}));
    QVERIFY(!d.dialog->isVisible());
    QCOMPARE(folder.config(), golden);
}

void PropertiesTest::typedPortsAndReopenedValues() {
    GuiFolder folder(std::string("[Options]\nStartup=0\n[Task3]\nDatabase=/old.fdb\nEnabled=0\n"));
    fs::create_directories(folder.file("backup"));
    fs::create_directories(folder.file("mirror"));
    TaskForm saved;
    {
        Dialog d(folder, false, 3, {"", {}, "", "from the environment"});
        d.type(QStringLiteral("cboDatabase"), QStringLiteral("srv:/data/sales.fdb"));
        d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
        d.type(QStringLiteral("txtPassword"), QStringLiteral("Pa ss"));
        d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("Pa ss"));
        d.click(QStringLiteral("chkISC_PASSWORD"));
        d.type(QStringLiteral("txtLocalFolder"), QString::fromStdString(folder.file("backup")));
        d.type(QStringLiteral("txtMirrorFolder"), QString::fromStdString(folder.file("mirror")));
        for (const char* on : {"chkZipped", "chkFTPMirror1", "chkFTPpassive", "chkVerifyRestore", "chkGarbage",
                               "optPriorityHigh", "chkLogFile", "chkSummary", "chkZipLogFile", "chkEMail",
                               "chkEMailError", "optMailSecurityTLS", "optPlain", "chkSunday", "chkMonday"})
            d.click(QString::fromLatin1(on));
        d.type(QStringLiteral("txtZipPass"), QStringLiteral("zip secret"));
        d.type(QStringLiteral("txtFTPhost"), QStringLiteral("ftp.example.org"));
        d.type(QStringLiteral("txtFTPport"), QStringLiteral("abc"));
        d.type(QStringLiteral("txtFTPuser"), QStringLiteral("ftpuser"));
        d.type(QStringLiteral("txtFTPpass"), QStringLiteral("ftppass"));
        d.type(QStringLiteral("txtFTPfolder"), QStringLiteral("/in"));
        d.type(QStringLiteral("txtSkipData"), QStringLiteral("LOG_.*"));
        d.type(QStringLiteral("txtLogFile"), QString::fromStdString(folder.file("sales.log")));
        d.type(QStringLiteral("txtEmailSubject"), QStringLiteral("Sales backup"));
        d.type(QStringLiteral("txtAddress"), QStringLiteral("dba@example.org"));
        d.type(QStringLiteral("txtSMTP"), QStringLiteral("mail.example.org"));
        d.type(QStringLiteral("txtSMTPport"), QStringLiteral("abc"));
        d.type(QStringLiteral("txtSMTPuser"), QStringLiteral("mailer"));
        d.type(QStringLiteral("txtSMTPpass"), QStringLiteral("mailpass"));
        d.type(QStringLiteral("txtPingURL"), QStringLiteral("https://user:pingpass@hc.example/ping/1"));
        d.type(QStringLiteral("txtWebhookURL"), QStringLiteral("http://127.0.0.1:8080/hook"));
        d.slide(QStringLiteral("trkPreserved"), 7);
        d.slide(QStringLiteral("trkBakTime"), 23);
        d.slide(QStringLiteral("trkBakMinute"), 45);
        d.type(QStringLiteral("txtBeforeExecuteFile"), QStringLiteral("/usr/local/bin/before \"a b\""));
        d.type(QStringLiteral("txtAfterExecuteFile"), QStringLiteral("/usr/local/bin/after"));
        saved = d.dialog->form();
        ModalAnswerer answers;
        d.ok();
        QCOMPARE(answers.texts(), QStringList());
        QVERIFY(!d.dialog->isVisible());
    }
    const std::string section = sectionText(folder.config(), "Task3");
    QVERIFY(section.find("SMTPport=abc\n") != std::string::npos);
    QVERIFY(section.find("FTPport=21\n") != std::string::npos);
    QVERIFY(section.find("Enabled=0\n") != std::string::npos);    // the stored state, unchanged
    QVERIFY(section.find("ZipLogFile=1\n") != std::string::npos); // checked, and not summary only
    QVERIFY(section.find("VerifyRestore=1\n") != std::string::npos);
    QVERIFY(section.find("PingURL64=" + Scramble("https://user:pingpass@hc.example/ping/1", true) + "\n") !=
            std::string::npos);
    QVERIFY(section.find("pingpass") == std::string::npos);
    QVERIFY(folder.config().find("[Task1]") == std::string::npos);

    Dialog reopened(folder, false, 3);
    TaskForm expected = saved;
    expected.ftpPort = "21";
    QVERIFY(reopened.dialog->form() == expected);
    QCOMPARE(reopened.text("lblPreservedLbl"), QStringLiteral("7"));
    QCOMPARE(reopened.text("lblBakTimeLbl"), QStringLiteral("11.45 pm"));
}

// The FTP page's security choice: the controls it uses and the port that goes with it; "Get fingerprint" against a
// real sshd, pinned only when the user confirms; an SFTP task is saved only with a fingerprint, and its values come
// back when the task is opened again.
void PropertiesTest::ftpSecurityChoiceFieldsAndHostKey() {
    GuiFolder folder(std::string("[Options]\nStartup=0\n[Task4]\nDatabase=/old.fdb\n"));
    fs::create_directories(folder.file("backup"));
    fs::create_directories(folder.file("sshd"));
    SshPeer sshd(folder.file("sshd"));
    const Status started = sshd.start(folder.file("backup"), "unused password");
    QVERIFY2(started, started.error().c_str());
    const QStringList tlsControls = {"lblFTPCAFile", "txtFTPCAFile", "cmdFTPCAFile"};
    const QStringList sftpControls = {"lblSFTPHostKey", "txtSFTPHostKey", "cmdSFTPHostKey", "lblSFTPKeyFile",
                                      "txtSFTPKeyFile", "cmdSFTPKeyFile", "lblSFTPKeyPass", "txtSFTPKeyPass"};
    Dialog d(folder, false, 4);
    auto* security = d.find<QComboBox>(QStringLiteral("cboFTPSecurity"));
    QCOMPARE(security->accessibleName(), QStringLiteral("Security"));
    QCOMPARE(d.find<QLineEdit>(QStringLiteral("txtSFTPKeyPass"))->echoMode(), QLineEdit::Password);
    QCOMPARE(d.text("cboFTPSecurity"), QStringLiteral("None (plain FTP)"));
    struct Step {
        int choice;
        const char* typedPort; // typed before the choice; nullptr: none
        const char* port;
        bool tls, sftp;
    };
    const Step steps[] = {
        {1, nullptr, "21", true, false},   {2, nullptr, "990", true, false}, {3, nullptr, "22", false, true},
        {0, "2222", "2222", false, false}, {3, "21", "22", false, true},
    };
    for (const Step& step : steps) {
        if (step.typedPort)
            d.type(QStringLiteral("txtFTPport"), QString::fromLatin1(step.typedPort));
        d.reveal(security);
        security->setCurrentIndex(step.choice);
        QCOMPARE(d.text("txtFTPport"), QString::fromLatin1(step.port));
        for (const QString& name : tlsControls)
            QVERIFY2(d.enabled(name) == step.tls, qPrintable(name));
        for (const QString& name : sftpControls)
            QVERIFY2(d.enabled(name) == step.sftp, qPrintable(name));
        QCOMPARE(d.enabled(QStringLiteral("chkFTPpassive")), !step.sftp);
    }

    d.type(QStringLiteral("cboDatabase"), QStringLiteral("srv:/data/sales.fdb"));
    d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
    d.type(QStringLiteral("txtPassword"), QStringLiteral("masterkey"));
    d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("masterkey"));
    d.type(QStringLiteral("txtLocalFolder"), QString::fromStdString(folder.file("backup")));
    d.click(QStringLiteral("chkFTPMirror1"));
    d.type(QStringLiteral("txtFTPhost"), QStringLiteral("127.0.0.1"));
    d.type(QStringLiteral("txtFTPport"), QString::number(sshd.port()));
    d.type(QStringLiteral("txtFTPuser"), QString::fromStdString(sshd.user()));
    const QString fingerprint = QString::fromStdString(sshd.keys().hostKeyFingerprint);
    for (const QString& answer : {QStringLiteral("No"), QStringLiteral("Yes")}) {
        ModalAnswerer answers(answer);
        d.click(QStringLiteral("cmdSFTPHostKey"));
        QTRY_COMPARE_WITH_TIMEOUT(answers.texts().size(), 1, 15000);
        QVERIFY2(answers.texts()[0].contains(fingerprint), qPrintable(answers.texts()[0]));
        QTRY_VERIFY(d.enabled(QStringLiteral("cmdSFTPHostKey")));
        QCOMPARE(d.text("txtSFTPHostKey"), answer == QStringLiteral("Yes") ? fingerprint : QString());
    }
    QVERIFY(sshd.output().find("Accepted") == std::string::npos);

    d.type(QStringLiteral("txtSFTPHostKey"), QStringLiteral("MD5:16:27:ac:a5:76:28:2d:36"));
    {
        ModalAnswerer answers;
        d.ok();
        QCOMPARE(answers.texts(),
                 QStringList({"The host key fingerprint is not a SHA-256 fingerprint as ssh-keygen -lf "
                              "prints it (SHA256:...)."}));
        QVERIFY(d.dialog->isVisible());
    }
    // Pasted without its prefix and with the padding: saved in the form ssh-keygen prints.
    d.type(QStringLiteral("txtSFTPHostKey"), fingerprint.mid(7) + QStringLiteral("="));
    d.type(QStringLiteral("txtSFTPKeyFile"), QString::fromStdString(sshd.keys().userKey));
    d.type(QStringLiteral("txtSFTPKeyPass"), QStringLiteral("key phrase"));
    const TaskForm typed = d.dialog->form();
    {
        ModalAnswerer answers;
        d.ok();
        QCOMPARE(answers.texts(), QStringList());
        QVERIFY(!d.dialog->isVisible());
    }
    const std::string section = sectionText(folder.config(), "Task4");
    QVERIFY2(section.find("FTPSecurity=3\nSFTPHostKey=" + fingerprint.toStdString() + "\n") != std::string::npos,
             section.c_str());
    QVERIFY(section.find("SFTPKeyPass64=" + Scramble("key phrase", true) + "\n") != std::string::npos);
    QVERIFY(section.find("key phrase") == std::string::npos);

    Dialog reopened(folder, false, 4);
    TaskForm expected = typed;
    expected.task.SFTPHostKey = fingerprint.toStdString();
    QVERIFY(reopened.dialog->form() == expected);
    QCOMPARE(reopened.text("cboFTPSecurity"), QStringLiteral("SFTP (SSH)"));
    QVERIFY(reopened.enabled(QStringLiteral("txtSFTPHostKey")));
}

// "Send test" beside the ping and webhook URLs, against the recording HTTP server: only an http or https URL can be
// sent a test. The ping goes to the URL as typed (not saved) as a success ping goes, a POST with a body that says
// it is a test, its credentials sent as the URL's user information; the webhook posts the task's object as
// "/status json" lists it. The window's event loop runs while a slow server keeps the request waiting; the message
// gives the outcome, a refusal or a port nobody listens on (within the request's bound) with the reason, and neither it
// nor the trace shows the URL's password.
void PropertiesTest::notifySendTest() {
    GuiFolder folder(std::string("[Options]\nStartup=0\nTrace=1\n"));
    {
        // Every key written, so the dialog shows what the service reads.
        ConfigController config(configPath());
        TGBAKTask task = NewTaskForm().task;
        task.Database = "/srv/sales.fdb";
        QVERIFY(config.writeTask("3", task));
    }
    RunStatusRecord last;
    last.started = std::chrono::system_clock::now() - 1h;
    last.ended = last.started + 90s;
    last.result = RunResult::Errors;
    last.firstError = "Database file not found.";
    QVERIFY(RunStatusFile(runStatusPath()).record(3, last).ok());
    HttpPeer peer(folder.dir(), "http");
    QVERIFY2(peer.start({"--delay", "/slow=2", "--status", "/gone=404"}) > 0, peer.output().c_str());
    const QString server = QStringLiteral("127.0.0.1:") + QString::number(peer.port());
    const QString closed = QStringLiteral("127.0.0.1:") + QString::number(freePort());
    Dialog d(folder, false, 3);
    QCOMPARE(d.find<QPushButton>(QStringLiteral("cmdTestPing"))->text(), QStringLiteral("Send test"));
    QCOMPARE(d.find<QPushButton>(QStringLiteral("cmdTestPing"))->accessibleName(), QStringLiteral("Send a test ping"));
    QCOMPARE(d.find<QPushButton>(QStringLiteral("cmdTestWebhook"))->accessibleName(),
             QStringLiteral("Send a test webhook"));
    for (const auto& [typed, sendable] : {std::pair{"", false},
                                          {"ftp://hc.example/ping", false},
                                          {"hc.example/ping", false},
                                          {" https://hc.example/ping", false},
                                          {"HTTPS://hc.example/ping", true},
                                          {"http://127.0.0.1/", true}}) {
        for (const char* box : {"txtPingURL", "txtWebhookURL"})
            d.type(QString::fromLatin1(box), QString::fromLatin1(typed));
        QVERIFY2(d.enabled(QStringLiteral("cmdTestPing")) == sendable, typed);
        QVERIFY2(d.enabled(QStringLiteral("cmdTestWebhook")) == sendable, typed);
    }

    struct Case {
        const char* name;
        const char* button;
        QString url;
        QString message; // the whole message, or with "*" at its end its beginning
        QString title;
        const char* received; // "METHOD /path" the server saw, or nullptr
    };
    const Case cases[] = {
        {"ping to a slow server", "cmdTestPing", "http://user:secret@" + server + "/slow",
         "The test ping was sent to http://***@" + server + "/slow.", "Information", "POST /slow"},
        {"webhook", "cmdTestWebhook", "http://user:secret@" + server + "/hook",
         "The test webhook was sent to http://***@" + server + "/hook.", "Information", "POST /hook"},
        {"ping refused", "cmdTestPing", "http://user:secret@" + server + "/gone",
         "The test ping to http://***@" + server +
             "/gone failed after 1 attempt(s): the server answered with HTTP status 404.",
         "Error", "POST /gone"},
        {"ping to a closed port", "cmdTestPing", "http://user:secret@" + closed + "/dead",
         "The test ping to http://***@" + closed + "/dead failed after 3 attempt(s): Failed to connect to *", "Error",
         nullptr},
    };
    for (const Case& c : cases) {
        const QString box = QString::fromLatin1(c.button) == QStringLiteral("cmdTestPing")
                                ? QStringLiteral("txtPingURL")
                                : QStringLiteral("txtWebhookURL");
        const size_t before = peer.requests().size();
        ModalAnswerer answers;
        d.type(box, c.url);
        // The window's event loop runs while the server holds the request: ticks see it received, unanswered,
        // and the button waiting. A send on the window's thread would let no tick run until after its message.
        int ticksInFlight = 0;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, [&] {
            if (peer.requests().size() > before && answers.texts().isEmpty() &&
                !d.enabled(QString::fromLatin1(c.button)))
                ++ticksInFlight;
        });
        watch.start();
        d.click(QString::fromLatin1(c.button));
        QTRY_COMPARE_WITH_TIMEOUT(answers.texts().size(), 1, 15000);
        const QString shown = answers.texts().constFirst();
        if (c.message.endsWith(QLatin1Char('*')))
            QVERIFY2(shown.startsWith(c.message.chopped(1)), qPrintable(shown));
        else
            QCOMPARE(shown, c.message);
        QCOMPARE(answers.seen().constFirst().title, c.title);
        QVERIFY2(!shown.contains(QStringLiteral("secret")), qPrintable(shown));
        QTRY_VERIFY(d.enabled(QString::fromLatin1(c.button)));
        watch.stop();
        if (QByteArray(c.name) == "ping to a slow server")
            QVERIFY(ticksInFlight > 0);
        const std::vector<ReceivedRequest> all = peer.requests();
        const std::vector<ReceivedRequest> fresh(all.begin() + static_cast<long>(before), all.end());
        if (!c.received) {
            QCOMPARE(fresh.size(), size_t(0));
            continue;
        }
        QCOMPARE(methodsAndPaths(fresh), std::vector<std::string>{c.received});
        QCOMPARE(fresh[0].header("Authorization"), std::string("Basic dXNlcjpzZWNyZXQ=")); // user:secret
        if (QString::fromLatin1(c.button) == QStringLiteral("cmdTestPing")) {
            QCOMPARE(fresh[0].body, std::string("Quorvel: test ping from the manager for task #3"));
            continue;
        }
        QCOMPARE(fresh[0].header("Content-Type"), std::string("application/json"));
        const QJsonObject hook = QJsonDocument::fromJson(QByteArray::fromStdString(fresh[0].body)).object();
        QJsonObject listed;
        // The task's last run failed: /status exits with 2, which runService adds as an empty "stderr: ".
        const std::string output = runService(folder, {"/status", "json"});
        const std::string status = output.substr(0, output.find("stderr: "));
        for (const QJsonValue task :
             QJsonDocument::fromJson(QByteArray::fromStdString(status)).object()[QStringLiteral("tasks")].toArray())
            if (task.toObject()[QStringLiteral("number")] == QStringLiteral("3"))
                listed = task.toObject();
        QVERIFY2(!listed.isEmpty(), status.c_str());
        QCOMPARE(hook, listed);
        QCOMPARE(hook[QStringLiteral("lastRun")].toObject()[QStringLiteral("firstError")].toString(),
                 QStringLiteral("Database file not found."));
    }
    const QStringList trace = [&folder] {
        QStringList lines;
        for (const std::string& line : folder.traceMessages())
            lines << QString::fromStdString(line);
        return lines;
    }();
    QVERIFY2(trace.contains("Trying to send a test ping to http://***@" + server + "/slow."),
             qPrintable(trace.join('\n')));
    QVERIFY2(trace.contains("The test ping was sent to http://***@" + server + "/slow."), qPrintable(trace.join('\n')));
    QVERIFY(!trace.join('\n').contains(QStringLiteral("secret")));
    // Nothing was saved by the tests.
    QVERIFY(sectionText(folder.config(), "Task3").find("URL") == std::string::npos);
}

void PropertiesTest::newTaskCancelledUsesNoNumber() {
    GuiFolder folder(std::string("[Options]\nStartup=0\nMode=0\n"));
    fs::create_directories(folder.file("backup"));
    auto main = mainWindow(folder);
    ModalAnswerer answers(QStringLiteral("Yes"));
    answers.setLeave(isProperties);
    const std::string before = folder.config();
    {
        OnDialog act([](Driver& d) {
            d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
            QTest::keyClick(d.dialog, Qt::Key_Escape);
            QTest::keyClick(d.find<QLineEdit>(QStringLiteral("txtUser")), Qt::Key_Return);
            QVERIFY(d.dialog->isVisible());
            QTest::mouseClick(d.find<QPushButton>(QStringLiteral("cmdCancel")), Qt::LeftButton);
        });
        QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("cmdNew")), Qt::LeftButton);
        QVERIFY(act.done());
    }
    QCOMPARE(folder.config(), before);
    OnDialog act([&folder](Driver& d) {
        d.type(QStringLiteral("cboDatabase"), QStringLiteral("srv:/db/first.fdb"));
        d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
        d.type(QStringLiteral("txtPassword"), QStringLiteral("masterkey"));
        d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("masterkey"));
        d.type(QStringLiteral("txtLocalFolder"), QString::fromStdString(folder.file("backup")));
        d.ok();
    });
    main->findChild<QAction*>(QStringLiteral("mnuBakNew"))->trigger();
    QVERIFY(act.done());
    QVERIFY(folder.config().find("[Task1]\nDatabase=srv:/db/first.fdb\n") != std::string::npos);
    QCOMPARE(selectedNumber(*main), QStringLiteral("1"));
    QCOMPARE(answers.texts(), QStringList()); // application mode: no reminder
}

void PropertiesTest::propertiesSavesSelectsAndReminds() {
    GuiFolder folder(
        std::string("[Options]\nStartup=1\nMode=0\nInfoRefresh=1\n") +
        "[Task2]\nDatabase=srv:/db/two.fdb\nUserName64=\nPassword64=\nDevice=1\nDeviceName=/dev/st0\n"
        "[Task5]\nDatabase=srv:/db/five.fdb\nFile=0\nDevice=1\nDeviceName=/dev/st0\nPlain=0\nSmart=0\nTime=1\n");
    folder.installService("inactive");
    auto main = mainWindow(folder);
    ModalAnswerer answers;
    answers.setLeave(isProperties);
    QTreeView* list = main->findChild<QTreeView*>(QStringLiteral("lstMain"));
    list->setCurrentIndex(list->model()->index(1, 0));
    OnDialog act([](Driver& d) {
        QCOMPARE(d.dialog->windowTitle(), QStringLiteral("Properties"));
        QCOMPARE(d.text("cboDatabase"), QStringLiteral("srv:/db/five.fdb"));
        QVERIFY(!d.checked(QStringLiteral("optPlain")) && !d.checked(QStringLiteral("optSmart")));
        d.type(QStringLiteral("txtUser"), QStringLiteral("SYSDBA"));
        d.type(QStringLiteral("txtPassword"), QStringLiteral("pw"));
        d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("pw"));
        d.slide(QStringLiteral("trkBakTime"), 4);
        d.ok();
    });
    QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("cmdProperties")), Qt::LeftButton);
    QVERIFY(act.done());
    QCOMPARE(answers.texts(),
             QStringList({"After any tasks modifications, you need to update the scheduler service with a manual "
                          "restart."}));
    const std::string file = folder.config();
    QVERIFY(file.find("[Task2]\nDatabase=srv:/db/two.fdb\n") < file.find("[Task5]"));
    QVERIFY(sectionText(file, "Task5").find("Time=4\n") != std::string::npos);
    QVERIFY(sectionText(file, "Task5").find("Enabled=1\n") != std::string::npos); // missing key: enabled
    QCOMPARE(selectedNumber(*main), QStringLiteral("5"));
    QCOMPARE(main->config().findTask("5")->Time, 4);
}

void PropertiesTest::roundTripToARealBackup() {
    if (!fs::exists("/usr/bin/gbak"))
        QSKIP("no gbak in /usr/bin");
    GuiFolder folder(std::string("[Options]\nStartup=0\nMode=0\nGBAKFldr=/usr/bin\n"));
    const std::string database = folder.file("data/shop.fdb");
    fs::create_directories(folder.file("data"));
    fs::create_directories(folder.file("backup"));
    const Status created = firebird::createDatabase(database, 40);
    QVERIFY2(created.ok(), created.error().c_str());
    auto main = mainWindow(folder);
    ModalAnswerer answers(QStringLiteral("Yes"));
    answers.setLeave(isProperties);
    OnDialog act([&](Driver& d) {
        d.type(QStringLiteral("cboDatabase"), QString::fromStdString(database));
        d.type(QStringLiteral("txtUser"), QString::fromStdString(firebird::User));
        d.type(QStringLiteral("txtPassword"), QString::fromStdString(firebird::Password));
        d.type(QStringLiteral("txtConfirmPsw"), QString::fromStdString(firebird::Password));
        d.type(QStringLiteral("txtLocalFolder"), QString::fromStdString(folder.file("backup")));
        d.click(QStringLiteral("optPlain"));
        d.slide(QStringLiteral("trkPreserved"), 3);
        d.slide(QStringLiteral("trkBakTime"), 2);
        d.click(QStringLiteral("chkSaturday"));
        d.click(QStringLiteral("chkEMailError"));
        d.type(QStringLiteral("txtAddress"), QStringLiteral("dba@example.org"));
        d.type(QStringLiteral("txtSMTP"), QStringLiteral("127.0.0.1"));
        d.type(QStringLiteral("txtSMTPport"), QStringLiteral("2525"));
        d.ok();
    });
    QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("cmdNew")), Qt::LeftButton);
    QVERIFY(act.done());
    const std::string task = sectionText(folder.config(), "Task1");
    for (const std::string& line :
         std::vector<std::string>{"Database=" + database, "LocalFldr=" + folder.file("backup"), "Plain=1",
                                  "Preserved=3", "Time=2", "Saturday=1", "EMailError=1", "SMTPport=2525"})
        QVERIFY2(task.find(line + "\n") != std::string::npos, line.c_str());
    QCOMPARE(selectedNumber(*main), QStringLiteral("1"));

    QSignalSpy finished(&main->runs(), &RunController::runFinished);
    QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("cmdExecute")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120'000);
    QCOMPARE(finished[0][2].toStringList(), QStringList());
    const std::string backup = folder.file("backup/shop_1.001");
    QVERIFY(fileExists(backup));
    const Status restored = firebird::restoreBackup(backup, folder.file("data/restored.fdb"));
    QVERIFY2(restored.ok(), restored.error().c_str());
    QCOMPARE(firebird::countRows(folder.file("data/restored.fdb")), 40);
}

// A task made with quorsvc /task new shows in the dialog the values given on the command line; what the dialog then
// saves, /task show shows.
void PropertiesTest::commandLineAndDialogAgree() {
    GuiFolder folder(std::string("[Options]\nStartup=0\n"));
    fs::create_directories(folder.file("backup"));
    const std::string made = runService(folder,
                                        {"/task",
                                         "new",
                                         "Database=srv:/data/sales.fdb",
                                         "UserName=SYSDBA",
                                         "Password=-",
                                         "LocalFldr=" + folder.file("backup"),
                                         "Zipped=1",
                                         "ZIPpass=-",
                                         "Plain=1",
                                         "Preserved=7",
                                         "Time=23",
                                         "Minute=45",
                                         "Sunday=1",
                                         "LogFile=1",
                                         "LogFileName=" + folder.file("sales.log"),
                                         "Summary=0",
                                         "ZipLogFile=1",
                                         "EMailError=1",
                                         "Address=dba@example.org",
                                         "SMTP=mail.example.org",
                                         "SMTPport=2525",
                                         "SMTPuser=mailer",
                                         "SMTPpass=-",
                                         "Priority=2",
                                         "SkipData=LOG_.*"},
                                        "Pa ss\nzip secret\nmail pass\n");
    QCOMPARE(made, std::string("1\n"));
    {
        Dialog d(folder, false, 1);
        for (const auto& [box, value] : {std::pair{"cboDatabase", "srv:/data/sales.fdb"},
                                         {"txtUser", "SYSDBA"},
                                         {"txtPassword", "Pa ss"},
                                         {"txtConfirmPsw", "Pa ss"},
                                         {"txtZipPass", "zip secret"},
                                         {"txtAddress", "dba@example.org"},
                                         {"txtSMTPport", "2525"},
                                         {"txtSMTPuser", "mailer"},
                                         {"txtSMTPpass", "mail pass"},
                                         {"txtSkipData", "LOG_.*"},
                                         {"lblPreservedLbl", "7"},
                                         {"lblBakTimeLbl", "11.45 pm"}})
            QCOMPARE(d.text(QString::fromLatin1(box)), QString::fromLatin1(value));
        QCOMPARE(d.text(QStringLiteral("txtLocalFolder")), QString::fromStdString(folder.file("backup")));
        for (const char* on : {"optFile", "chkZipped", "optPlain", "chkSunday", "chkMonday", "chkLogFile",
                               "chkZipLogFile", "chkEMailError", "optPriorityHigh"})
            QVERIFY2(d.checked(QString::fromLatin1(on)), on);
        for (const char* off : {"optSmart", "chkSummary", "chkSaturday", "chkEMail", "optDevice"})
            QVERIFY2(!d.checked(QString::fromLatin1(off)), off);

        d.type(QStringLiteral("txtUser"), QStringLiteral("backup"));
        d.click(QStringLiteral("chkFTPMirror1"));
        d.type(QStringLiteral("txtFTPhost"), QStringLiteral("ftp.example.org"));
        d.type(QStringLiteral("txtFTPpass"), QStringLiteral("ftp pass"));
        d.click(QStringLiteral("chkS3Upload"));
        d.type(QStringLiteral("txtS3Endpoint"), QStringLiteral("https://s3.eu-central-1.amazonaws.com"));
        d.type(QStringLiteral("txtS3Bucket"), QStringLiteral("sales-backups"));
        d.type(QStringLiteral("txtS3AccessKey"), QStringLiteral("AKIAEXAMPLE"));
        d.type(QStringLiteral("txtS3SecretKey"), QStringLiteral("s3 secret"));
        d.click(QStringLiteral("chkS3PathStyle"));
        d.slide(QStringLiteral("trkBakTime"), 4);
        ModalAnswerer answers;
        d.ok();
        QCOMPARE(answers.texts(), QStringList());
        QVERIFY(!d.dialog->isVisible());
    }
    const std::string shown = runService(folder, {"/task", "show", "1"});
    for (const char* line :
         {"UserName64=backup\n", "Password64=******\n", "ZIPpass64=******\n", "FTPMirror1=1\n",
          "FTPhost=ftp.example.org\n", "FTPpass64=******\n", "Time=4\n", "Minute=45\n", "SMTPport=2525\n",
          "SMTPpass64=******\n", "Preserved=7\n", "S3Upload=1\n", "S3Endpoint=https://s3.eu-central-1.amazonaws.com\n",
          "S3Bucket=sales-backups\n", "S3SecretKey64=******\n", "S3PathStyle=1\n"})
        QVERIFY2(shown.find(line) != std::string::npos, line);
    for (const char* secret : {"Pa ss", "zip secret", "ftp pass", "mail pass", "s3 secret"})
        QVERIFY2(shown.find(secret) == std::string::npos, secret);
}

// The password boxes hold 127 characters: a longer stored password that the user leaves alone is saved whole.
void PropertiesTest::untouchedLongPasswordKept() {
    GuiFolder folder(std::string("[Options]\nStartup=0\n"));
    fs::create_directories(folder.file("backup"));
    writeFile(folder.file("db.fdb"), "database");
    const std::string password(200, 'p');
    {
        ConfigController config(configPath());
        TGBAKTask task = NewTaskForm().task;
        task.Database = folder.file("db.fdb");
        task.UserName = "SYSDBA";
        task.Password = password;
        task.LocalFldr = folder.file("backup");
        QVERIFY(config.writeTask("2", task));
    }
    auto stored = [] {
        ConfigController config(configPath());
        std::ignore = config.readTasks(true);
        const TGBAKTask* task = config.findTask("2");
        return task ? task->Password : std::string("(no task)");
    };
    {
        Dialog d(folder, false, 2);
        QCOMPARE(d.text("txtPassword").size(), 127);
        ModalAnswerer answers;
        d.ok();
        QCOMPARE(answers.texts(), QStringList());
        QVERIFY(!d.dialog->isVisible());
    }
    QCOMPARE(stored(), password);
    // Typed, the boxes' text is what counts.
    {
        Dialog d(folder, false, 2);
        d.type(QStringLiteral("txtPassword"), QStringLiteral("short"));
        d.type(QStringLiteral("txtConfirmPsw"), QStringLiteral("short"));
        d.ok();
        QVERIFY(!d.dialog->isVisible());
    }
    QCOMPARE(stored(), std::string("short"));
}

// What the dialog tells a Linux user: Firebird's connection strings, file names taken as typed.
void PropertiesTest::linuxWordsOnScreen() {
    GuiFolder folder(std::string("[Options]\nStartup=0\n"));
    Dialog d(folder, true);
    QString shown;
    for (QLabel* label : d.find<QWidget>(QStringLiteral("tabSource"))->findChildren<QLabel*>())
        shown += label->text() + QLatin1Char('\n');
    for (const char* windows : {"NetBEUI", "IPX", "\\", "drive", ".gdb"})
        QVERIFY2(!shown.contains(QLatin1String(windows)), windows);
    for (const char* linux : {"/path/dbase.fdb", "alias", "server[/port]:", "inet://"})
        QVERIFY2(shown.contains(QLatin1String(linux)), linux);
    QVERIFY(!QString::fromLatin1(DatabasePlaceholder).contains(QLatin1Char('\\')));
    // A log file named without an extension keeps its name.
    d.click(QStringLiteral("chkLogFile"));
    const QString log = QString::fromStdString(folder.file("backup-log"));
    const FileDialogSeen seen = AnswerFileDialog([&d] { d.click(QStringLiteral("cmdLogFile")); }, log);
    QVERIFY(seen.shown);
    QCOMPARE(d.text("txtLogFile"), log);
}

QTEST_MAIN(PropertiesTest)
#include "PropertiesTest.moc"
