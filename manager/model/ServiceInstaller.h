#pragma once

#include "AsyncServiceControl.h"

#include "core/SchedulerOptions.h"
#include "platform/ServiceControl.h"
#include "platform/Status.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// How the manager installs and removes the service's unit, which only root may do.
struct InstallationSetup {
    SystemdSetup systemd;
    // The service program: quorsvc beside the manager.
    std::string quorsvc;
    // The manager runs as root: it writes and deletes the unit itself. Otherwise it runs "quorsvc /install" or
    // "/remove" through pkexec, where polkit asks for the administrator's password.
    bool privileged = false;
    std::string pkexec = "/usr/bin/pkexec";
    // Longest wait for pkexec, the password dialogue included.
    std::chrono::milliseconds bound = std::chrono::minutes(5);
};

// Writes or deletes the unit. A failure carries the reason (pkexec's or quorsvc's message). The outcome comes
// through done: at once, or from the event loop when pkexec has ended; a done whose installation has gone never
// comes.
class ServiceInstallation {
public:
    virtual ~ServiceInstallation() = default;
    // A unit in place as it would be written is left as it is (Exists). The service's program, folder,
    // configuration and the programs its tasks start must be root's alone (core/RootTrust.h), or it is refused.
    virtual void install(bool automaticStart, std::function<void(InstallResult)> done) = 0;
    // The caller stops the service first.
    virtual void remove(std::function<void(Status)> done) = 0;
};

std::unique_ptr<ServiceInstallation> MakeServiceInstallation(InstallationSetup setup);

// The options dialog's installation and removal of the scheduler service, with their traces and messages. Each
// ends by calling its done (at once, or from the event loop after a wait); one that has not ended when the
// installer goes never calls it.
class ServiceInstaller {
public:
    ServiceInstaller(const SchedulerOptions& options, quorman::AsyncServiceControl& service,
                     std::unique_ptr<ServiceInstallation> installation, std::function<void(const QString&)> error);

    void setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound);

    // Installs the service with the start type of Mode (enabled for Automatic startup); an installed one stays
    // as it is.
    void createSchedulerService(std::function<void()> done);
    // Stops the service when it runs and waits for it to stop, then removes it; one that does not stop within the
    // bound is kept. A service that is not installed is no error.
    void deleteSchedulerService(std::function<void()> done);

private:
    // The removal once the service has stopped (or its state could not be read: the removal then tells).
    void uninstall(std::function<void()> done);
    void fail(const char* traceLine, const char* message);
    // The failure's trace line, then the reason it came with (when there is one), then the message.
    void fail(const char* traceLine, const std::string& reason, const char* message);
    void trace(const std::string& message) const;

    const SchedulerOptions& m_options;
    quorman::AsyncServiceControl& m_service;
    std::unique_ptr<ServiceInstallation> m_installation;
    std::function<void(const QString&)> m_error;
    quorman::PendingWatch m_watch;
};
