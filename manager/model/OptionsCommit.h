#pragma once

#include "OptionsForm.h"

#include "platform/Status.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class ConfigController;
class ServiceInstaller;

// The options dialog's OK: the GBAK folder checks, the saving of the options, the autostart entry, and moving the
// scheduler to where the new options put it. What needs the window comes in as hooks, so the order of the steps
// runs without one. Moving the scheduler is a sequence of steps, each begun when the one before has ended (the
// service stopped, removed, installed, started): the window answers meanwhile.
class OptionsCommit : public QObject {
    Q_OBJECT
public:
    struct Setup {
        // systemd runs here: the scheduler may run as a service.
        bool servicesAvailable = false;
        // Whether a folder lies on a network file system.
        std::function<Result<bool>(const std::string&)> isNetworkFolder;
        // The program that the autostart entry starts, and the folder that holds the entry.
        std::string managerPath;
        std::string autostartFolder;
    };
    struct Hooks {
        std::function<void(const QString&)> error;
        std::function<void(const QString&)> information;
        // The scheduler switch with forceStop and service (never queryOnly); then runs once the switch has nothing
        // pending (at once when it had nothing to wait for).
        std::function<void(bool forceStop, bool service, std::function<void()> then)> switchScheduler;
        // Whether the scheduler runs now.
        std::function<bool()> schedulerRunning;
        std::function<void()> showMainWindow;
        std::function<void(bool visible)> showTrayIcon;
        // The restart reminder, which may clear InfoRefresh.
        std::function<void(const QString&)> remind;
    };
    // Why OK did not close the dialog.
    enum class Outcome { Done, GbakMissing, NetworkFolder, MetricsFile, NotSaved };

    OptionsCommit(ConfigController& config, ServiceInstaller& installer, Setup setup, Hooks hooks,
                  QObject* parent = nullptr);

    // Carries OK out for the form, whose folder and startup kind it corrects before it returns (as the dialog then
    // shows them); startupAtOpen is the startup kind the dialog showed when it opened. The outcome comes through
    // done: at once when nothing is waited for, otherwise from the event loop when the last step has ended. A
    // commit that goes before then leaves the steps under way to their own ends and calls done no more.
    void commit(OptionsForm& form, int startupAtOpen, std::function<void(Outcome)> done);

private:
    bool folderAccepted(OptionsForm& form, Outcome& outcome);
    void updateAutostart();
    // The steps after the options are saved, in their order.
    void stopScheduler();
    void removeService();
    void moveScheduler();
    void startService();
    void finish();
    // A step's end, which begins next unless this commit has gone.
    std::function<void()> then(void (OptionsCommit::*next)());
    void trace(const char* message) const;

    ConfigController& m_config;
    ServiceInstaller& m_installer;
    Setup m_setup;
    Hooks m_hooks;
    std::function<void(Outcome)> m_done;
    bool m_wasService = false;
    bool m_wasRunning = false;
};
