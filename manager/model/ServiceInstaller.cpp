#include "ServiceInstaller.h"

#include "core/RootTrust.h"
#include "core/Trace.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/TrustedPath.h"

#include <QFutureWatcher>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <tuple>
#include <vector>

using quorman::ServiceState;

namespace {

// The service program that root runs through pkexec must be one that only root can change.
Status checkPrivilegedProgram(const std::string& program) {
    if (program.empty() || program.front() != '/')
        return Status::failure("The service program's path is not absolute: " + program);
    struct stat file {};
    if (::stat(program.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return Status::failure("The service program is missing: " + program);
    if (Status checked = CheckRootOnly(program); !checked)
        return Status::failure("The program " + program + ": " + checked.error() + ": not run as root.");
    return Status::success();
}

// The service that systemd runs as root takes orders only from root's files: quorsvc /install refuses the same.
Status checkServiceFiles(const std::string& quorsvc) {
    if (Status program = checkPrivilegedProgram(quorsvc); !program)
        return program;
    const std::string refused = RootServiceRefusal(quorsvc);
    return refused.empty() ? Status::success() : Status::failure(refused);
}

// Root's own installation: the platform's service control in this process.
class DirectInstallation : public ServiceInstallation {
public:
    explicit DirectInstallation(InstallationSetup setup) : m_setup(std::move(setup)), m_control(m_setup.systemd) {}

    void install(bool automaticStart, std::function<void(InstallResult)> done) override {
        if (Status checked = checkServiceFiles(m_setup.quorsvc); !checked)
            return done({InstallOutcome::Failed, checked.error()});
        done(m_control.install(m_setup.quorsvc, automaticStart));
    }

    void remove(std::function<void(Status)> done) override { done(m_control.remove()); }

private:
    InstallationSetup m_setup;
    SystemdServiceControl m_control;
};

// Runs programs on threads of Qt's pool, each killed after its bound, while the window keeps painting and answering
// (polkit may be asking for the password); each end comes back to this thread as its watcher's queued signal. A
// program that has not ended when this goes is no longer awaited: its thread sees it to its end or its bound.
class BesideWindow {
public:
    void run(const LaunchRequest& launch, std::chrono::milliseconds bound,
             std::function<void(const BoundedResult&)> done) {
        auto* watcher = new QFutureWatcher<BoundedResult>(&m_watchers);
        QObject::connect(watcher, &QFutureWatcher<BoundedResult>::finished, &m_watchers,
                         [watcher, done = std::move(done)] {
                             const BoundedResult result = watcher->result();
                             watcher->deleteLater();
                             done(result);
                         });
        watcher->setFuture(QtConcurrent::run([launch, bound] { return RunProcessWithin(launch, bound); }));
    }

private:
    QObject m_watchers;
};

// A user's installation: "pkexec quorsvc /install" or "/remove"; quorsvc prints its outcome.
class ElevatedInstallation : public ServiceInstallation {
public:
    explicit ElevatedInstallation(InstallationSetup setup) : m_setup(std::move(setup)), m_control(m_setup.systemd) {}

    void install(bool automaticStart, std::function<void(InstallResult)> done) override {
        // A unit that is in place as quorsvc would leave it spares the administrator a password dialogue; so does
        // a refusal that quorsvc would give.
        if (m_control.installedAsIs(m_setup.quorsvc, automaticStart))
            return done({InstallOutcome::Exists, m_control.unitPath()});
        if (Status checked = checkServiceFiles(m_setup.quorsvc); !checked)
            return done({InstallOutcome::Failed, checked.error()});
        std::vector<std::string> arguments{"/install"};
        if (!automaticStart)
            arguments.push_back("/manual");
        run(arguments, "Install Ok.", [done = std::move(done)](const Status& installed) {
            done(installed ? InstallResult{InstallOutcome::Installed, {}}
                           : InstallResult{InstallOutcome::Failed, installed.error()});
        });
    }

    void remove(std::function<void(Status)> done) override {
        run({"/remove"}, "Service uninstall Ok.", std::move(done));
    }

private:
    // Runs quorsvc with the arguments through pkexec; succeeds when its output holds the line success.
    void run(const std::vector<std::string>& arguments, const char* success, std::function<void(Status)> done) {
        if (Status checked = checkPrivilegedProgram(m_setup.quorsvc); !checked)
            return done(checked);
        LaunchRequest launch;
        launch.program = m_setup.pkexec;
        launch.arguments = {m_setup.pkexec, m_setup.quorsvc};
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        launch.output = ChildOutput::Capture;
        m_pkexec.run(launch, m_setup.bound,
                     [pkexec = m_setup.pkexec, success, done = std::move(done)](const BoundedResult& result) {
                         done(outcome(pkexec, result, success));
                     });
    }

    static Status outcome(const std::string& pkexec, const BoundedResult& result, const char* success) {
        if (!result.started)
            return Status::failure(pkexec + ": " + SystemErrorText(result.error));
        if (result.timedOut)
            return Status::failure(pkexec + " did not finish in time");
        const QString output = QString::fromLocal8Bit(result.output);
        if (result.exitStatus == 0 && output.split(QLatin1Char('\n')).contains(QString::fromLatin1(success)))
            return Status::success();
        const QString reason = output.trimmed();
        return Status::failure(reason.isEmpty() ? "pkexec exited with code " + std::to_string(result.exitStatus)
                                                : reason.toStdString());
    }

    InstallationSetup m_setup;
    SystemdServiceControl m_control;
    BesideWindow m_pkexec;
};

} // namespace

std::unique_ptr<ServiceInstallation> MakeServiceInstallation(InstallationSetup setup) {
    if (setup.privileged)
        return std::make_unique<DirectInstallation>(std::move(setup));
    return std::make_unique<ElevatedInstallation>(std::move(setup));
}

ServiceInstaller::ServiceInstaller(const SchedulerOptions& options, quorman::AsyncServiceControl& service,
                                   std::unique_ptr<ServiceInstallation> installation,
                                   std::function<void(const QString&)> error)
    : m_options(options), m_service(service), m_installation(std::move(installation)), m_error(std::move(error)),
      m_watch(service) {}

void ServiceInstaller::setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound) {
    m_watch.setPolling(interval, bound);
}

void ServiceInstaller::createSchedulerService(std::function<void()> done) {
    trace("Trying to interrogate service manager.");
    if (!m_service.available()) {
        fail("Can't interrogate service manager.", "Unable to install Quorvel service.");
        return done();
    }
    const bool automaticStart = m_options.Mode == 1;
    trace(automaticStart ? "Trying to install scheduler service (automatic start)."
                         : "Trying to install scheduler service (manual start).");
    m_installation->install(automaticStart, [this, done = std::move(done)](const InstallResult& installed) {
        if (installed.outcome == InstallOutcome::Installed)
            trace("Scheduler service installed.");
        else if (installed.outcome == InstallOutcome::Failed)
            fail("Can't install scheduler service.", installed.message, "Unable to install Quorvel service.");
        done();
    });
}

void ServiceInstaller::deleteSchedulerService(std::function<void()> done) {
    trace("Trying to interrogate service manager.");
    if (!m_service.available()) {
        fail("Can't interrogate service manager.", "Unable to open service manager.");
        return done();
    }
    trace("Trying to open scheduler service.");
    if (m_service.openFailed()) {
        fail("Can't open scheduler service.", "Unable to open Quorvel service.");
        return done();
    }
    if (m_service.query() == ServiceState::NotInstalled)
        return done();
    trace("Trying to interrogate scheduler service.");
    const std::optional<ServiceState> state = m_service.query();
    if (!state || *state == ServiceState::Stopped)
        return uninstall(std::move(done));
    // A service already stopping (an earlier stop that has not finished) is waited for like one stopped here.
    if (*state != ServiceState::StopPending) {
        trace("Trying to stop scheduler service.");
        if (!m_service.stop()) {
            fail("Can't stop scheduler service.", "Quorvel service stop fail.");
            return done();
        }
    }
    m_watch.watch(ServiceState::StopPending, [this, done = std::move(done)](std::optional<ServiceState> reached) {
        // A service that did not stop is not deleted under its running program.
        if (reached != ServiceState::Stopped) {
            fail("Can't stop scheduler service.", "Quorvel service stop fail.");
            return done();
        }
        trace("Stopping scheduler service.");
        uninstall(done);
    });
}

void ServiceInstaller::uninstall(std::function<void()> done) {
    trace("Trying to uninstall scheduler service.");
    m_installation->remove([this, done = std::move(done)](const Status& removed) {
        if (removed)
            trace("Scheduler service uninstalled.");
        else
            fail("Can't uninstall scheduler service.", removed.error(), "Unable to uninstall Quorvel service.");
        done();
    });
}

void ServiceInstaller::fail(const char* traceLine, const char* message) {
    fail(traceLine, {}, message);
}

void ServiceInstaller::fail(const char* traceLine, const std::string& reason, const char* message) {
    trace(traceLine);
    // The reason pkexec, quorsvc or systemd gave, as one line of the log.
    const QString line = QString::fromStdString(reason).simplified();
    if (!line.isEmpty())
        trace(line.toStdString());
    if (m_error)
        m_error(QString::fromLatin1(message));
}

void ServiceInstaller::trace(const std::string& message) const {
    std::ignore = WriteTrace(m_options.Trace, message);
}
