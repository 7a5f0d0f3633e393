// The properties dialog's rules without a window: the known databases, the loading of a task section and the
// database path test.
#include "GuiFixture.h"

#include "core/KnownDatabases.h"
#include "core/TaskForm.h"
#include "core/TaskRules.h"

#include "core/ProfileStore.h"
#include "core/Scrambler.h"

#include <QTest>

#include <tuple>

namespace {

QStringList qlist(const std::vector<std::string>& items) {
    QStringList all;
    for (const std::string& item : items)
        all << QString::fromStdString(item);
    return all;
}

TaskForm loaded(const std::string& keys) {
    ProfileStore store;
    store.parse("[Task1]\n" + keys);
    TaskForm form = NewTaskForm();
    ReadTaskSection(store.find("Task1"), form);
    return form;
}

} // namespace

class PropertiesModelTest : public QObject {
    Q_OBJECT
private slots:
    void interbaseIni_data();
    void interbaseIni();
    void databaseAliases();
    void loadingRules();
    void databasePathTest_data();
    void databasePathTest();
    void folderTrailingSeparator_data();
    void folderTrailingSeparator();
};

void PropertiesModelTest::interbaseIni_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("databases");
    QTest::addColumn<QString>("user");
    QTest::newRow("missing file") << QString() << QStringList() << QString();
    QTest::newRow("protocols") << "[srv]\nNETWORKPROTOCOL=TCP/IP\nDATABASE0=/data/b.fdb\nDATABASE1=/data/c.fdb\n"
                                  "[nb]\nNetworkProtocol=netbeui\nDATABASE0=c:\\db\\b.gdb\n"
                                  "[ipx]\nNETWORKPROTOCOL=SPX\nDATABASE0=/data/b.fdb\n"
                                  "[bare]\nDATABASE0=/x/y.gdb\n"
                               << QStringList({"srv:/data/b.fdb", "srv:/data/c.fdb", "\\\\nb\\c:\\db\\b.gdb",
                                               "ipx@/data/b.fdb", "/x/y.gdb"})
                               << QString();
    QTest::newRow("numbering stops at the first gap")
        << "[Local Server]\nDATABASE0=/a.fdb\nDATABASE1=\nDATABASE2=/c.fdb\n"
        << QStringList({"/a.fdb"}) << QString();
    QTest::newRow("local user replaces a remote one")
        << "[srv]\nUSERNAME=remote\n[LOCAL SERVER]\nUSERNAME=local\nDATABASE0=/l.fdb\n"
        << QStringList({"/l.fdb"}) << "local";
    QTest::newRow("remote user never replaces one")
        << "[LOCAL SERVER]\nUSERNAME=local\n[srv]\nUSERNAME=remote\n[two]\nUSERNAME=other\n"
        << QStringList() << "local";
    QTest::newRow("first remote user while none is known") << "[srv]\nUSERNAME=remote\n[two]\nUSERNAME=other\n"
                                                           << QStringList() << "remote";
}

void PropertiesModelTest::interbaseIni() {
    QFETCH(QString, ini);
    QFETCH(QStringList, databases);
    QFETCH(QString, user);
    TempDir dir;
    const std::string path = dir.file("INTERBAS.INI");
    if (!ini.isEmpty())
        writeFile(path, ini.toStdString());
    const KnownDatabases known = ScanInterbaseIni(path);
    QCOMPARE(qlist(known.databases), databases);
    QCOMPARE(QString::fromStdString(known.user), user);
}

void PropertiesModelTest::databaseAliases() {
    TempDir dir;
    writeFile(dir.file("one.conf"), "# aliases\nemployee = $(dir_sampleDb)/employee.fdb\n"
                                    "security.db = $(dir_secDb)/security3.fdb\n{\n\tRemoteAccess = false\n}\n"
                                    "  sales=/srv/sales.fdb   # the shop\n#old = /x.fdb\n");
    writeFile(dir.file("two.conf"), "stock = /srv/stock.fdb\n");
    QCOMPARE(qlist(ReadDatabaseAliases({dir.file("one.conf"), dir.file("missing.conf"), dir.file("two.conf")})),
             QStringList({"employee", "security.db", "sales", "stock"}));
}

void PropertiesModelTest::loadingRules() {
    // Both targets stored: the device wins; both plans: the smart set.
    TaskForm both = loaded("File=1\nDevice=1\nPlain=1\nSmart=1\nDeviceName=/dev/nst0\nLocalFldr=/b\n");
    QVERIFY(both.task.Device && !both.task.File);
    QVERIFY(both.task.Smart && !both.task.Plain);
    QCOMPARE(both.task.DeviceName, std::string("/dev/nst0"));
    QCOMPARE(both.task.LocalFldr, std::string()); // read only for a file target
    // A tape task has neither plan nor day.
    TaskForm tape = loaded("File=0\nDevice=1\nPlain=0\nSmart=0\nMonday=0\nTuesday=0\nWednesday=0\nThursday=0\n"
                           "Friday=0\n");
    QVERIFY(!tape.task.File && !tape.task.Plain && !tape.task.Smart && !tape.task.Monday);
    // Track bars keep their ranges; the count is read for a plain set to a file only.
    QCOMPARE(loaded("File=1\nPlain=1\nPreserved=0\nTime=30\nMinute=-4\n").task.Preserved, 1);
    QCOMPARE(loaded("File=1\nPlain=1\nPreserved=400\n").task.Preserved, 365);
    QCOMPARE(loaded("File=1\nPlain=1\nPreserved=400\nTime=30\n").task.Time, 23);
    QCOMPARE(loaded("File=1\nSmart=1\nPreserved=7\n").task.Preserved, 1);
    // Without a log the log keys stay unread: "Summary only" keeps its new-task check.
    TaskForm noLog = loaded("LogFile=0\nSummary=0\nLogFileName=/x.log\n");
    QVERIFY(noLog.task.Summary);
    QCOMPARE(noLog.task.LogFileName, std::string());
    // Mail settings only while mail is in use; the ports show 21 and "25" when missing.
    TaskForm mail = loaded("File=1\nEMailError=1\nSMTP=mx\nSMTPuser=" + Scramble("old", false) + "\n");
    QCOMPARE(mail.smtpPort, std::string("25"));
    QCOMPARE(mail.ftpPort, std::string("21"));
    QCOMPARE(mail.task.SMTPuser, std::string("old"));
    QCOMPARE(loaded("EMailError=0\nSMTP=mx\n").task.SMTP, std::string());
    // Credentials: the Base64 key wins even empty; the raw key alone is read raw; the confirmation follows.
    TaskForm raw = loaded("UserName=" + Scramble("SYSDBA", false) + "\nPassword=" + Scramble("pw", false) + "\n");
    QCOMPARE(raw.task.UserName, std::string("SYSDBA"));
    QCOMPARE(raw.confirmPassword, std::string("pw"));
    QCOMPARE(loaded("UserName=" + Scramble("SYSDBA", false) + "\nUserName64=\n").task.UserName, std::string());
    // A missing section: the new-task values, an empty user, enabled.
    TaskForm missing = NewTaskForm();
    missing.task.UserName = "from the scan";
    ReadTaskSection(nullptr, missing);
    TaskForm expected = NewTaskForm();
    expected.ftpPort = "21";
    QCOMPARE(missing, expected);
    QVERIFY(!loaded("Enabled=0\n").task.Enabled);
}

void PropertiesModelTest::databasePathTest_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("passes");
    QTest::newRow("tcp") << "srv:C:\\db\\x.gdb" << true;
    QTest::newRow("spx") << "srv@C:\\db\\x.gdb" << true;
    QTest::newRow("netbeui") << "\\\\srv\\C:\\db\\x.gdb" << true;
    QTest::newRow("placeholder") << DatabasePlaceholder << true;
    QTest::newRow("linux host") << "srv:/db/x.fdb" << true;
    QTest::newRow("host and port") << "srv/3051:/db/x.fdb" << true;
    QTest::newRow("inet url") << "inet://srv/db/x.fdb" << true;
    QTest::newRow("xnet url") << "xnet://employee" << true;
    QTest::newRow("wnet url") << "wnet://srv/db/x.fdb" << true;
    QTest::newRow("alias") << "employee" << true;
    QTest::newRow("alias differs in case") << "Employee" << false;
    QTest::newRow("missing local file") << "/no/such/x.fdb" << false;
    QTest::newRow("existing file") << "EXISTING" << true;
    QTest::newRow("existing folder") << "FOLDER" << false;
}

void PropertiesModelTest::databasePathTest() {
    QFETCH(QString, database);
    QFETCH(bool, passes);
    TempDir dir;
    writeFile(dir.file("x.fdb"), "db");
    const std::string text = database == QLatin1String("EXISTING") ? dir.file("x.fdb")
                             : database == QLatin1String("FOLDER") ? dir.path()
                                                                   : database.toStdString();
    QCOMPARE(DatabasePathPasses(text, {"employee"}), passes);
}

void PropertiesModelTest::folderTrailingSeparator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("root stays") << "/"
                                << "/";
    QTest::newRow("one separator") << "/srv/backup/"
                                   << "/srv/backup";
    QTest::newRow("only one of two") << "/srv/backup//"
                                     << "/srv/backup/";
    QTest::newRow("none") << "/srv/backup"
                          << "/srv/backup";
    QTest::newRow("empty") << ""
                           << "";
}

// The two folder boxes lose one trailing separator before the checks, whatever the checks then find.
void PropertiesModelTest::folderTrailingSeparator() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(QString::fromStdString(WithoutTrailingSeparator(typed.toStdString())), kept);
    TaskForm form = NewTaskForm();
    form.task.LocalFldr = typed.toStdString();
    form.task.MirrorFldr = typed.toStdString();
    TaskCheckContext context;
    context.confirmRemote = [](const std::string&) { return false; };
    std::ignore = ValidateTask(form, context);
    QCOMPARE(QString::fromStdString(form.task.LocalFldr), kept);
    QCOMPARE(QString::fromStdString(form.task.MirrorFldr), kept);
}

QTEST_GUILESS_MAIN(PropertiesModelTest)
#include "PropertiesModelTest.moc"
