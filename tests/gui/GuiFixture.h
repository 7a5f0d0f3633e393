#pragma once

#include "TempDir.h"

#include "platform/ServiceControl.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

// A program folder of its own for one test: the configuration file, the trace, a stand-in gbak and a fake
// systemd (unit folder, runtime folder, systemctl).
class GuiFolder {
public:
    explicit GuiFolder(const std::string& config = {});
    ~GuiFolder();

    const TempDir& dir() const { return m_dir; }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string config() const;
    // The folder holding the stand-in gbak.
    std::string gbakFolder() const { return m_dir.file("gbak-bin"); }
    SystemdSetup systemd() const;
    void installService(const std::string& state);
    void setServiceState(const std::string& state);
    std::string systemctlLog() const;
    // The service program of the tests (the service's code with its systemd places in this folder's systemd/),
    // copied there on first use, and the fake pkexec beside it, which records its calls in pkexecLog().
    std::string serviceProgram() const;
    std::string pkexec() const;
    std::string pkexecLog() const;
    // The trace log's messages, without their times.
    std::vector<std::string> traceMessages() const;

private:
    TempDir m_dir;
};

// What a modal box showed.
struct ModalSeen {
    QString objectName;
    QString title;
    QString text;
};

// Answers the modal windows that come up, from a 10 ms poll: message boxes with the given button ("Yes", "No",
// "OK"), other dialogs with accept. An optional hook sees each window before it is answered.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    explicit ModalAnswerer(QString answer = QStringLiteral("OK"));
    void setAnswer(const QString& answer) { m_answer = answer; }
    void setHook(std::function<void(QWidget*)> hook) { m_hook = std::move(hook); }
    // Windows of this object name are left open (a test drives them itself).
    void ignore(const QString& objectName) { m_ignored = objectName; }
    // Windows for which this returns true are left to the test.
    void setLeave(std::function<bool(QWidget*)> leave) { m_leave = std::move(leave); }
    const QList<ModalSeen>& seen() const { return m_seen; }
    QStringList texts() const;
    void clear() { m_seen.clear(); }

private:
    void poll();

    QString m_answer;
    QString m_ignored;
    std::function<void(QWidget*)> m_hook;
    std::function<bool(QWidget*)> m_leave;
    QList<ModalSeen> m_seen;
    QTimer m_timer;
};

// The named controls a user works with under root (root included): buttons, check boxes, radio buttons, edits,
// combo boxes, spin boxes, sliders, list and tree views, checkable group boxes, menu bars and menus, and the
// actions shown in a menu or a tool bar. Qt's own parts (named "qt_...") and unnamed helpers are left out.
struct ControlNames {
    // "objectName (class)" of every control looked at.
    QStringList checked;
    // Those without an accessible name: a screen reader could not say what they are. An action's name is its
    // text without the '&' of its shortcut, as Qt exposes it.
    QStringList unnamed;
};
ControlNames AccessibleNamesUnder(const QObject* root);
// Whether a list of ControlNames holds the control of that object name.
bool NamesControl(const QStringList& entries, const QString& objectName);

// What a file dialog showed when it came up.
struct FileDialogSeen {
    QString title;
    QString folder; // the folder it opened in
    bool shown = false;
    bool programsOnly = false; // it listed only files that can be run
};

// Runs open, which brings up a modal file dialog (Qt's own, as the offscreen platform has no native one), and
// answers it: cancelled when path is empty, otherwise path chosen and accepted.
FileDialogSeen AnswerFileDialog(const std::function<void()>& open, const QString& path);
