#include "OptionsCommit.h"

#include "ConfigController.h"
#include "ServiceInstaller.h"

#include "core/OptionsRules.h"
#include "core/Trace.h"
#include "platform/AutostartEntry.h"

#include <tuple>

OptionsCommit::OptionsCommit(ConfigController& config, ServiceInstaller& installer, Setup setup, Hooks hooks)
    : m_config(config), m_installer(installer), m_setup(std::move(setup)), m_hooks(std::move(hooks)) {}

OptionsCommit::Outcome OptionsCommit::commit(OptionsForm& form, int startupAtOpen) {
    Outcome refused = Outcome::Done;
    if (!folderAccepted(form, refused))
        return refused;
    if (form.startup == 1 && !m_setup.servicesAvailable) {
        m_hooks.information(QStringLiteral("Services are avaliable on Windows NT only. Application startup forced."));
        form.startup = 0;
    }
    // The options in memory change only with the file: a refused write leaves both as they were.
    if (!m_config.saveOptions(OptionsFromForm(form, m_config.options())))
        return Outcome::NotSaved;
    updateAutostart();

    const bool wasService = startupAtOpen == 1;
    const bool wasRunning = m_hooks.schedulerRunning && m_hooks.schedulerRunning();
    m_hooks.switchScheduler(true, wasService);
    if (wasService && m_setup.servicesAvailable)
        m_installer.deleteSchedulerService();
    if (m_config.options().Startup == 1) {
        m_hooks.showMainWindow();
        m_hooks.showTrayIcon(false);
        if (m_setup.servicesAvailable)
            m_installer.createSchedulerService();
        m_hooks.switchScheduler(false, true);
    } else {
        m_hooks.showTrayIcon(true);
        // The scheduler in the manager that ran before OK runs on with the new options.
        if (!wasService && wasRunning)
            m_hooks.switchScheduler(false, false);
    }
    if (m_config.options().InfoRefresh)
        m_hooks.remind(QStringLiteral("After any options modifications, you need to update the scheduler with a "
                                      "manual restart."));
    return Outcome::Done;
}

bool OptionsCommit::folderAccepted(OptionsForm& form, Outcome& outcome) {
    SchedulerOptions checked = OptionsFromForm(form, m_config.options());
    const std::optional<std::string> refused = ValidateOptions(checked, m_setup.isNetworkFolder);
    form.gbakFolder = QString::fromStdString(checked.GBAKFldr);
    if (!refused)
        return true;
    m_hooks.error(QString::fromStdString(*refused));
    if (*refused == GbakRemoteMessage)
        outcome = Outcome::NetworkFolder;
    else if (*refused == MetricsRelativeMessage || *refused == MetricsFolderMessage)
        outcome = Outcome::MetricsFile;
    else
        outcome = Outcome::GbakMissing;
    return false;
}

void OptionsCommit::updateAutostart() {
    const SchedulerOptions& options = m_config.options();
    trace("Trying to update autostart entry.");
    const Status updated = options.Mode == 1 && options.Startup == 0
                               ? WriteAutostartEntry(m_setup.managerPath, m_setup.autostartFolder)
                               : RemoveAutostartEntry(m_setup.autostartFolder);
    if (updated)
        trace("Autostart entry updated.");
    else
        m_hooks.error(QStringLiteral("Error setting automatic startup on autostart entry."));
}

void OptionsCommit::trace(const char* message) const {
    std::ignore = WriteTrace(m_config.options().Trace, message);
}
