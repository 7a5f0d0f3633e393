/*
 * Applies the options dialog's OK: checks the folders, saves the options and the autostart entry,
 * then moves the scheduler through steps that may each wait for the service: stop, remove the old
 * service, then create and start the service or restart the scheduler in the manager, then finish.
 * Each later step is a callback made by then(); done is called once, at a refusal or from
 * finish().
 */
#include "OptionsCommit.h"

#include "ConfigController.h"
#include "ServiceInstaller.h"

#include "core/OptionsRules.h"
#include "core/Trace.h"
#include "platform/AutostartEntry.h"

#include <QPointer>

#include <tuple>
#include <utility>

OptionsCommit::OptionsCommit(ConfigController& config, ServiceInstaller& installer, Setup setup, Hooks hooks,
                             QObject* parent)
    : QObject(parent), m_config(config), m_installer(installer), m_setup(std::move(setup)), m_hooks(std::move(hooks)) {}

void OptionsCommit::commit(OptionsForm& form, int startupAtOpen, std::function<void(Outcome)> done) {
    Outcome refused = Outcome::Done;
    // A refused folder returns at once, with nothing saved and no scheduler touched.
    if (!folderAccepted(form, refused))
        return done(refused);
    // Startup 1 is the service; without services the form falls back to 0 before it is saved.
    if (form.startup == 1 && !m_setup.servicesAvailable) {
        m_hooks.information(QStringLiteral("Services are avaliable on Windows NT only. Application startup forced."));
        form.startup = 0;
    }
    // The options in memory change only with the file: a refused write leaves both as they were.
    if (!m_config.saveOptions(OptionsFromForm(form, m_config.options())))
        return done(Outcome::NotSaved);
    updateAutostart();

    m_done = std::move(done);
    m_wasService = startupAtOpen == 1;
    // Read before the stop; with no hook the scheduler counts as stopped.
    m_wasRunning = m_hooks.schedulerRunning && m_hooks.schedulerRunning();
    stopScheduler();
}

std::function<void()> OptionsCommit::then(void (OptionsCommit::*next)()) {
    // A commit destroyed while a step waits makes the callback do nothing, so done never comes.
    return [commit = QPointer<OptionsCommit>(this), next] {
        if (commit)
            ((*commit).*next)();
    };
}

void OptionsCommit::stopScheduler() {
    m_hooks.switchScheduler(true, m_wasService, then(&OptionsCommit::removeService));
}

void OptionsCommit::removeService() {
    // Only a commit begun as the service removes it, and only where services exist.
    if (m_wasService && m_setup.servicesAvailable)
        m_installer.deleteSchedulerService(then(&OptionsCommit::moveScheduler));
    else
        moveScheduler();
}

void OptionsCommit::moveScheduler() {
    // Service startup: the window shows instead of the tray icon, and the service is created where
    // possible, then started.
    if (m_config.options().Startup == 1) {
        m_hooks.showMainWindow();
        m_hooks.showTrayIcon(false);
        if (m_setup.servicesAvailable)
            m_installer.createSchedulerService(then(&OptionsCommit::startService));
        else
            startService();
        return;
    }
    m_hooks.showTrayIcon(true);
    // The scheduler in the manager that ran before OK runs on with the new options.
    if (!m_wasService && m_wasRunning)
        m_hooks.switchScheduler(false, false, then(&OptionsCommit::finish));
    else
        finish();
}

void OptionsCommit::startService() {
    m_hooks.switchScheduler(false, true, then(&OptionsCommit::finish));
}

void OptionsCommit::finish() {
    // The reminder appears only when InfoRefresh is set.
    if (m_config.options().InfoRefresh)
        m_hooks.remind(QStringLiteral("After any options modifications, you need to update the scheduler with a "
                                      "manual restart."));
    // Taken out before the call, so done runs at most once even if it starts another commit.
    if (std::function<void(Outcome)> done = std::exchange(m_done, nullptr))
        done(Outcome::Done);
}

bool OptionsCommit::folderAccepted(OptionsForm& form, Outcome& outcome) {
    SchedulerOptions checked = OptionsFromForm(form, m_config.options());
    const std::optional<std::string> refused = ValidateOptions(checked, m_setup.isNetworkFolder);
    // The form gets the checked folder even when refused.
    form.gbakFolder = QString::fromStdString(checked.GBAKFldr);
    if (!refused)
        return true;
    m_hooks.error(QString::fromStdString(*refused));
    // The refusal's message text picks the outcome; any other message counts as gbak missing.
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
    // Written only for Mode 1 with application startup; any other combination removes the entry.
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
