#pragma once

#include "platform/Process.h"
#include "platform/Status.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What the service manager reports for the service.
enum class ServiceState { NotInstalled, Stopped, StartPending, StopPending, Running };

enum class InstallOutcome {
    Installed,
    Exists, // a unit of that name was there already and is left unchanged (the manager's check before pkexec)
    Failed,
};
struct InstallResult {
    InstallOutcome outcome = InstallOutcome::Failed;
    std::string message; // Exists and Failed: what the administrator needs to know
};

// Where the service meets systemd. Programs use the defaults; tests give folders and a systemctl of their own.
struct SystemdSetup {
    // Where "/install" writes the unit of a program installed by hand.
    std::string unitFolder = "/etc/systemd/system";
    // Where the package ships the unit; one there with our text is enabled instead of written again.
    std::string packageUnitFolder = "/usr/lib/systemd/system";
    // Present while systemd is the running service manager (what sd_booted(3) tests).
    std::string runtimeFolder = "/run/systemd/system";
    std::string systemctl = "/usr/bin/systemctl";
    std::string unitName = "quorsvc.service";
    // The unit's TimeoutStopSec: the service's own stop bounds and a margin (service/ServiceSetup.h).
    int timeoutStopSeconds = 60;
    // Longest wait for one systemctl call (a start waits for the service to report it runs; a password
    // dialogue of polkit may come first); the call is killed after it.
    std::chrono::milliseconds callBound = std::chrono::minutes(2);
};

// The service as one unit of the service manager. Failures carry the system's error text or systemctl's message.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // True when systemd is the running service manager.
    virtual bool available() const = 0;
    virtual Result<ServiceState> query() const = 0;
    // Starts the service and waits (bounded) until it reports that it runs.
    virtual Status start() = 0;
    // Asks the service to stop and returns at once; query() shows StopPending until it has stopped.
    virtual Status stop() = 0;
    // Makes systemd load the unit for the program at executable, enabled (started at boot) only with
    // automaticStart: the package's unit when it has our text, otherwise one written into the unit folder (an
    // older text there is replaced). A unit written here is deleted again on a failure.
    virtual InstallResult install(const std::string& executable, bool automaticStart) = 0;
    // Disables the unit and deletes the one "/install" wrote (the package's stays with the package); the caller
    // stops the service first.
    virtual Status remove() = 0;
};

std::unique_ptr<ServiceControl> MakeSystemdServiceControl(SystemdSetup setup = {});

// The systemd implementation, with what "quorsvc /install" and "/remove" need besides the interface.
class SystemdServiceControl : public ServiceControl {
public:
    explicit SystemdServiceControl(SystemdSetup setup);

    bool available() const override { return checkAvailable().ok(); }
    Result<ServiceState> query() const override;
    Status start() override;
    Status stop() override;
    InstallResult install(const std::string& executable, bool automaticStart) override;
    Status remove() override;

    // Why systemd is not the running service manager, as a failure.
    Status checkAvailable() const;
    // Succeeds when a unit file exists, written by "/install" or shipped by the package.
    Status checkUnitFile() const;
    const std::string& unitPath() const { return m_unitPath; }
    const std::string& packageUnitPath() const { return m_packageUnitPath; }
    // True when install(executable, automaticStart) would change nothing: a unit with our text is in place (and
    // enabled, for automaticStart).
    bool installedAsIs(const std::string& executable, bool automaticStart) const;
    // Starts "systemctl stop" and returns without waiting, for a stop that is watched while it happens.
    BackgroundProcess startStop() const;

private:
    // Runs systemctl with the arguments; a password dialogue of polkit only with mayAsk.
    Status systemctl(const std::vector<std::string>& arguments, bool mayAsk = false,
                     std::string* output = nullptr) const;

    // Writes the unit text into the unit folder unless it is there already; created tells whether a new file
    // was made.
    Status writeUnit(const std::string& text, bool& created) const;

    SystemdSetup m_setup;
    std::string m_unitPath;
    std::string m_packageUnitPath;
};
