#pragma once

#include "OptionsForm.h"

#include "platform/Status.h"

#include <QString>

#include <functional>
#include <string>

class ConfigController;
class ServiceInstaller;

// The options dialog's OK: the GBAK folder checks, the saving of the options, the autostart entry, and moving the
// scheduler to where the new options put it. What needs the window comes in as hooks, so the order of the steps
// runs without one.
class OptionsCommit {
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
        // The scheduler switch with forceStop and service (never queryOnly).
        std::function<void(bool forceStop, bool service)> switchScheduler;
        // Whether the scheduler runs now.
        std::function<bool()> schedulerRunning;
        std::function<void()> showMainWindow;
        std::function<void(bool visible)> showTrayIcon;
        // The restart reminder, which may clear InfoRefresh.
        std::function<void(const QString&)> remind;
    };
    // Why OK did not close the dialog.
    enum class Outcome { Done, GbakMissing, NetworkFolder, MetricsFile, NotSaved };

    OptionsCommit(ConfigController& config, ServiceInstaller& installer, Setup setup, Hooks hooks);

    // Carries OK out for the form (whose folder and startup kind it may correct, as the dialog then shows them);
    // startupAtOpen is the startup kind the dialog showed when it opened.
    Outcome commit(OptionsForm& form, int startupAtOpen);

private:
    bool folderAccepted(OptionsForm& form, Outcome& outcome);
    void updateAutostart();
    void trace(const char* message) const;

    ConfigController& m_config;
    ServiceInstaller& m_installer;
    Setup m_setup;
    Hooks m_hooks;
};
