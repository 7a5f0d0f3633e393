/*
 * Builds the per-test program folder and the GUI helpers the tests share. GuiFolder lays out a
 * configuration, a gbak copy and a systemd tree with a systemctl script, a state file and a log;
 * tests set these and read them back. ModalAnswerer polls every 10 ms for the active modal window,
 * records what it showed and answers it. AccessibleNamesUnder and NamesControl list named controls
 * and check that each has a spoken name. AnswerFileDialog arms its own poll before calling the
 * code that opens a file dialog, so the dialog is answered from inside that call.
 */
#include "GuiFixture.h"

#include "TraceLog.h"
#include "core/ProgramFolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

GuiFolder::GuiFolder(const std::string& config) {
    // Set before anything is written, so the program under test reads its configuration and writes
    // its trace inside the temporary directory.
    setProgramFolder(m_dir.path());
    // An empty config leaves no file at all, which tests use when they write their own or check
    // that none gets created.
    if (!config.empty())
        writeFile(m_dir.file("QUORMAN.CFG"), config);
    fs::create_directories(gbakFolder());
    // copy_file without options throws when the target exists, so this relies on the folder being
    // new.
    fs::copy_file(GUI_TEST_DATA "/stand-in-gbak", gbakFolder() + "/gbak");
    fs::create_directories(m_dir.file("systemd/units"));
    fs::create_directories(m_dir.file("systemd/running"));
    fs::copy_file(GUI_TEST_DATA "/fake-systemctl", m_dir.file("systemd/systemctl"));
    // The service program refuses to be run as root from a folder that others may change.
    fs::permissions(m_dir.file("systemd"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
}

GuiFolder::~GuiFolder() = default;

std::string GuiFolder::config() const {
    return readFile(m_dir.file("QUORMAN.CFG"));
}

// Points the program's systemd calls at the folder's own units/, running/ and systemctl, all made
// by the constructor.
SystemdSetup GuiFolder::systemd() const {
    SystemdSetup setup;
    setup.unitFolder = m_dir.file("systemd/units");
    setup.runtimeFolder = m_dir.file("systemd/running");
    setup.systemctl = m_dir.file("systemd/systemctl");
    return setup;
}

// A unit file holding only a [Service] header is what the tests use for an installed service; the
// state goes to systemctl.state beside it.
void GuiFolder::installService(const std::string& state) {
    writeFile(m_dir.file("systemd/units/quorsvc.service"), "[Service]\n");
    setServiceState(state);
}

void GuiFolder::setServiceState(const std::string& state) {
    // Stored with a trailing newline, which is how tests compare it when they read the file back,
    // e.g. "inactive\n".
    writeFile(m_dir.file("systemd/systemctl.state"), state + "\n");
}

std::string GuiFolder::systemctlLog() const {
    // An empty string when systemctl was never called, so tests can search the result without
    // checking for the file first.
    return fileExists(m_dir.file("systemd/systemctl.log")) ? readFile(m_dir.file("systemd/systemctl.log")) : "";
}

std::string GuiFolder::serviceProgram() const {
    const std::string program = m_dir.file("systemd/quorsvc");
    // Copied only on the first call, so later calls return the same program; a second copy_file
    // would throw.
    if (!fileExists(program)) {
        // Its systemd places lie beside it: units/, systemctl, and systemd-running/ standing for a running systemd.
        fs::create_directories(m_dir.file("systemd/systemd-running"));
        // The permissions below leave the program unwritable by group and others, matching the
        // systemd folder set up in the constructor.
        fs::copy_file(QUORSVC_TESTBUILD_PATH, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    return program;
}

std::string GuiFolder::pkexec() const {
    const std::string program = m_dir.file("pkexec");
    // The same first-use copy as serviceProgram, without changing permissions.
    if (!fileExists(program))
        fs::copy_file(GUI_TEST_DATA "/fake-pkexec", program);
    return program;
}

std::string GuiFolder::pkexecLog() const {
    // Empty when pkexec was never run, as with systemctlLog.
    return fileExists(m_dir.file("pkexec.log")) ? readFile(m_dir.file("pkexec.log")) : "";
}

std::vector<std::string> GuiFolder::traceMessages() const {
    return TraceMessages(m_dir.file("Trace.log"));
}

// The timer starts at construction and only fires while an event loop turns, for example inside a
// modal dialog's exec(), so windows are answered from within the call that opened them.
ModalAnswerer::ModalAnswerer(QString answer) : m_answer(std::move(answer)) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

QStringList ModalAnswerer::texts() const {
    QStringList all;
    for (const ModalSeen& modal : m_seen)
        all << modal.text;
    return all;
}

void ModalAnswerer::poll() {
    // Only the topmost modal window is handled per tick, so nested modals are answered from the
    // innermost outwards, one per tick.
    QWidget* modal = QApplication::activeModalWidget();
    // Hidden, ignored and left windows are not recorded either, so seen() holds only the windows
    // this answerer answered.
    if (!modal || !modal->isVisible() || (!m_ignored.isEmpty() && modal->objectName() == m_ignored) ||
        (m_leave && m_leave(modal)))
        return;
    // The hook runs before the text is recorded and before any button is pressed, so it can still
    // change the window's controls, such as ticking a check box.
    if (m_hook)
        m_hook(modal);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_seen.append({box->objectName(), box->windowTitle(), box->text()});
        for (QAbstractButton* button : box->buttons()) {
            // Button texts are compared without the '&' of their shortcut, so "&Yes" matches the
            // answer "Yes".
            if (button->text().remove(QLatin1Char('&')) == m_answer) {
                button->click();
                return;
            }
        }
        // No button matched the answer: reject closes the box, so a wrong answer does not leave
        // the test stuck in the box's loop.
        box->reject();
        return;
    }
    QString text;
    // Labels with empty text, such as ones holding only a picture, are skipped; of the rest, the
    // last one found is the one recorded.
    for (QLabel* label : modal->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            text = label->text();
    }
    m_seen.append({modal->objectName(), modal->windowTitle(), text});
    // Dialogs are accepted, as their OK would do; any other modal widget is only closed.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->accept();
    else
        modal->close();
}

namespace {

// A group box counts only when it is checkable, since only then can a user toggle it; the
// remaining classes are those a user types into, clicks or picks from.
bool interactive(const QWidget* widget) {
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->isCheckable();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget);
}

} // namespace

ControlNames AccessibleNamesUnder(const QObject* root) {
    ControlNames names;
    // findChildren searches recursively, so every object under root is visited; root is put first
    // so that it is checked too.
    QList<QObject*> all = root->findChildren<QObject*>();
    all.prepend(const_cast<QObject*>(root));
    for (const QObject* object : all) {
        const QString name = object->objectName();
        // Unnamed objects and Qt's internal "qt_" children are skipped, since a test could not
        // name them.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        QString spoken;
        if (const auto* widget = qobject_cast<const QWidget*>(object)) {
            if (!interactive(widget))
                continue;
            spoken = widget->accessibleName();
        } else if (const auto* action = qobject_cast<const QAction*>(object)) {
            // Separators, and actions attached to no widget (shown in no menu or tool bar), are
            // left out.
            if (action->isSeparator() || action->associatedObjects().isEmpty())
                continue;
            spoken = action->text().remove(QLatin1Char('&'));
        } else {
            continue;
        }
        // For example, a QToolButton named cmdNew gives the entry "cmdNew (QToolButton)".
        const QString entry =
            name + QStringLiteral(" (") + QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(')');
        names.checked << entry;
        // A name made only of blanks counts as missing.
        if (spoken.trimmed().isEmpty())
            names.unnamed << entry;
    }
    return names;
}

bool NamesControl(const QStringList& entries, const QString& objectName) {
    // Matching on "name (" keeps cmdNew from matching an entry for a control named cmdNewer.
    const QString prefix = objectName + QStringLiteral(" (");
    return std::any_of(entries.begin(), entries.end(), [&prefix](const QString& e) { return e.startsWith(prefix); });
}

FileDialogSeen AnswerFileDialog(const std::function<void()>& open, const QString& path) {
    FileDialogSeen seen;
    // The timer lives on this stack frame, so the lambda's reference captures stay valid; it only
    // fires while open() runs its modal loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped at the first visible file dialog, so that dialog is answered once and later
        // ticks do nothing.
        poll.stop();
        // programsOnly is read from the dialog's filter: it is true when QDir::Executable is set.
        seen = {dialog->windowTitle(), dialog->directory().absolutePath(), true,
                dialog->filter().testFlag(QDir::Executable)};
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name box as a user does (selectFile leaves a focused box alone).
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            qWarning("the file dialog has no name box");
            dialog->reject();
            return;
        }
        name->setText(path);
        // The dialog's own accept (protected there) checks the choice as its Open button does.
        static_cast<QDialog*>(dialog)->accept();
        // A path the dialog refuses leaves it open: close it so the test goes on to report.
        if (dialog->isVisible()) {
            qWarning("the file dialog refused %s", qPrintable(path));
            dialog->reject();
        }
    });
    poll.start();
    // open() returns after the dialog has closed, so seen is filled by then; if no dialog came up,
    // seen keeps its defaults with shown false.
    open();
    return seen;
}
