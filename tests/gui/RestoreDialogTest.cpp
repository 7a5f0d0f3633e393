// The Restore dialog on the offscreen platform: its list and default target, the two confirmations before an
// existing database is replaced, a restore with the real gbak, and Cancel, which stops gbak and removes the
// partial database.

#include "Firebird.h"
#include "GuiFixture.h"
#include "widgets/TfRestore.h"

#include "core/RunStatusFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Files a restore may leave beside its target, as a list QCOMPARE shows when it differs.
QStringList leftovers(const std::string& folder) {
    // Turns each name from RestoreLeftovers into a QString so the result can be compared with an
    // expected QStringList; an empty list means nothing was left behind.
    QStringList names;
    for (const std::string& name : RestoreLeftovers(folder))
        names << QString::fromStdString(name);
    return names;
}

// Owns one shown TfRestore for task 1, whose database is sales.fdb and whose backups sit in the
// "backup" subfolder, with its status file and log in the same temporary folder; the dialog is
// destroyed with the Dialog at the end of each test.
struct Dialog {
    Dialog(const GuiFolder& folder, const std::string& gbakFolder) {
        TfRestore::Setup setup;
        setup.taskNumber = 1;
        setup.task.Database = folder.file("sales.fdb");
        setup.task.UserName = firebird::User;
        setup.task.Password = firebird::Password;
        setup.task.File = true;
        setup.task.LocalFldr = folder.file("backup");
        setup.options.GBAKFldr = gbakFolder;
        setup.statusPath = folder.file("QUORVEL.STATUS");
        setup.logFile = folder.file("Restore_1.log");
        // A fixed "today" makes the default target name predictable: the tests compare it against
        // "sales_restored_" followed by this date in year-month-day form.
        setup.today = QDate(2026, 12, 13);
        dialog = std::make_unique<TfRestore>(nullptr, std::move(setup));
        dialog->show();
    }
    // Looks a control up by object name; when none matches it logs the name before returning null,
    // so a renamed control is named in the output before the caller uses the result.
    template <typename T> T* find(const char* name) const {
        T* item = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!item)
            qWarning("no control %s", name);
        return item;
    }
    void click(const char* name) const { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // The status label's text, which the tests match only by prefix because the rest names paths.
    QString state() const { return find<QLabel>("lblState")->text(); }
    std::unique_ptr<TfRestore> dialog;
};

} // namespace

class RestoreDialogTest : public QObject {
    Q_OBJECT
private slots:
    void listTargetAndNames();
    void restoresAndReplacesOnlyAfterTwoConfirmations();
    void cancelStopsGbakAndRemovesThePartialDatabase();
};

// Of the three backup files only the two whose names start with the task's "sales_1" are listed;
// the .001 file is made an hour older, so the .002 zip is both the newest and the
// highest-numbered, and it must come first and be selected.
void RestoreDialogTest::listTargetAndNames() {
    GuiFolder folder;
    fs::create_directory(folder.file("backup"));
    writeFile(folder.file("backup/sales_1.001"), "older");
    writeFile(folder.file("backup/sales_1.002.zip"), "newer");
    writeFile(folder.file("backup/other_1.003"), "not this task's");
    fs::last_write_time(folder.file("backup/sales_1.001"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    Dialog window(folder, folder.gbakFolder());

    auto* list = window.find<QTreeWidget>("lstBackups");
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("002"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("local"));
    QCOMPARE(list->topLevelItem(0)->text(4), QString::fromStdString(folder.file("backup/sales_1.002.zip")));
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    // By default the target is a new file beside the database, and btnOriginal switches it to the
    // database path itself.
    QCOMPARE(window.find<QLineEdit>("edtTarget")->text(),
             QString::fromStdString(folder.file("sales_restored_2026-12-13.fdb")));
    window.click("btnOriginal");
    QCOMPARE(window.find<QLineEdit>("edtTarget")->text(), QString::fromStdString(folder.file("sales.fdb")));
    // With no restore run yet, there is nothing to cancel and no log to show.
    QVERIFY(!window.find<QPushButton>("btnCancel")->isEnabled());
    QVERIFY(!window.find<QPushButton>("btnShowLog")->isEnabled());

    // Every control listed must carry an accessible name, and no control under the dialog may be
    // left without one.
    const ControlNames names = AccessibleNamesUnder(window.dialog.get());
    for (const char* control :
         {"lstBackups", "edtTarget", "btnOriginal", "chkReplace", "btnRestore", "btnCancel", "btnShowLog", "btnClose"})
        QVERIFY2(NamesControl(names.checked, QString::fromLatin1(control)), control);
    QVERIFY2(names.unnamed.isEmpty(), qPrintable(names.unnamed.join(QStringLiteral(", "))));
}

// A 40-row database is backed up and then replaced by a 3-row one, so countRows tells which data a
// file holds: 40 means the backup was restored, 3 means the original was kept.
void RestoreDialogTest::restoresAndReplacesOnlyAfterTwoConfirmations() {
    GuiFolder folder;
    fs::create_directory(folder.file("backup"));
    const std::string database = folder.file("sales.fdb");
    QVERIFY(firebird::createDatabase(database, 40).ok());
    QVERIFY(firebird::backupDatabase(database, folder.file("backup/sales_1.001")).ok());
    fs::remove(database);
    QVERIFY(firebird::createDatabase(database, 3).ok());
    Dialog window(folder, "/usr/bin");
    // Every modal box is answered "No" and recorded, so seen() counts the questions asked.
    ModalAnswerer answers(QStringLiteral("No"));

    // Into the default new file.
    window.click("btnRestore");
    // Restore becoming enabled again marks the end of the gbak run; a real restore may need up to
    // 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window.find<QPushButton>("btnRestore")->isEnabled(), 60000);
    const std::string restored = folder.file("sales_restored_2026-12-13.fdb");
    QVERIFY2(window.state().startsWith(QStringLiteral("Restored into")), qPrintable(window.state()));
    QCOMPARE(firebird::countRows(restored), 40);
    QCOMPARE(window.find<QProgressBar>("pbrRestore")->value(), 100);
    QVERIFY(window.find<QPushButton>("btnShowLog")->isEnabled());
    // A restore into a new file asks no question at all.
    QVERIFY(answers.seen().isEmpty());

    // Over the original: refused without the Replace box, then asked once more, and "No" keeps it.
    window.click("btnOriginal");
    window.click("btnRestore");
    // The first attempt, without the Replace box ticked, only tells the user to tick it; the
    // second asks once more.
    QTRY_COMPARE(answers.seen().size(), 1);
    QVERIFY(answers.seen()[0].text.contains(QStringLiteral("Tick \"Replace an existing database\"")));
    window.find<QCheckBox>("chkReplace")->setChecked(true);
    window.click("btnRestore");
    QTRY_COMPARE(answers.seen().size(), 2);
    QVERIFY(answers.seen()[1].text.startsWith(QStringLiteral("Replace the original database")));
    // The pause gives any restore that might have started time to show before the button and the
    // row count are checked.
    QTest::qWait(300);
    QVERIFY(window.find<QPushButton>("btnRestore")->isEnabled());
    QCOMPARE(firebird::countRows(database), 3);

    // "Yes" replaces it.
    answers.setAnswer(QStringLiteral("Yes"));
    window.click("btnRestore");
    QTRY_COMPARE(answers.seen().size(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(window.find<QPushButton>("btnRestore")->isEnabled(), 60000);
    QVERIFY2(window.state().startsWith(QStringLiteral("Replaced")), qPrintable(window.state()));
    QCOMPARE(firebird::countRows(database), 40);
    // After the replace, no partial file is left beside the target, and the run status file
    // records the original database as the restore target.
    QCOMPARE(leftovers(folder.dir().path()), QStringList());
    QCOMPARE(RunStatusFile(folder.file("QUORVEL.STATUS")).readRestores().at(1).target, database);
}

// The backup is 8 << 20 = 8,388,608 bytes of filler, and gbak is the test script, which writes its
// pid to gbak.pid in its folder, so the run is still in progress when Cancel is clicked.
void RestoreDialogTest::cancelStopsGbakAndRemovesThePartialDatabase() {
    GuiFolder folder;
    fs::create_directory(folder.file("backup"));
    // Larger than any socket buffer, so the restore is still handing the backup over when Cancel comes.
    writeFile(folder.file("backup/sales_1.001"), std::string(8 << 20, 'b'));
    const std::string slowGbak = folder.file("slow-bin");
    fs::create_directory(slowGbak);
    fs::copy_file(GUI_TEST_DATA "/restore-slow-gbak", slowGbak + "/gbak");
    Dialog window(folder, slowGbak);

    window.click("btnRestore");
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(slowGbak + "/gbak.pid"), 10000);
    // While gbak runs, exactly one leftover exists, the partial database, and Close stays disabled
    // until the run ends.
    QCOMPARE(leftovers(folder.dir().path()).size(), 1);
    QVERIFY(window.find<QPushButton>("btnCancel")->isEnabled());
    QVERIFY(!window.find<QPushButton>("btnClose")->isEnabled());
    // The pid is read now so that the test can later check that the process is gone.
    const pid_t gbak = std::stoi(readFile(slowGbak + "/gbak.pid"));

    window.click("btnCancel");
    // The job stops running once Cancel has ended gbak and the dialog has cleaned up.
    QTRY_VERIFY_WITH_TIMEOUT(!window.dialog->job().running(), 10000);
    QVERIFY2(window.state().startsWith(QStringLiteral("Stopped.")), qPrintable(window.state()));
    QCOMPARE(leftovers(folder.dir().path()), QStringList());
    QVERIFY(!fs::exists(folder.file("sales_restored_2026-12-13.fdb")));
    // Signal 0 sends nothing and only checks whether the process exists, so a non-zero result
    // means gbak no longer exists.
    QVERIFY(::kill(gbak, 0) != 0);
    // The run status file keeps "Stopped" as the cancelled restore's result, and Close comes back
    // once the run has ended.
    QCOMPARE(RunStatusFile(folder.file("QUORVEL.STATUS")).readRestores().at(1).result, std::string("Stopped"));
    QVERIFY(window.find<QPushButton>("btnClose")->isEnabled());
}

QTEST_MAIN(RestoreDialogTest)
#include "RestoreDialogTest.moc"
