/*
 * Installs and removes the program's systemd unit through SystemdServiceControl, built in both
 * paths from the ServiceSetup with its stop time-out taken from the stop bounds. Installing
 * locates the running binary, checks that systemd is the service manager, and applies the root
 * trust check before writing the unit. Removing checks the manager and the unit file, stops an
 * active service while printing progress dots, then deletes the unit. Standard output gets only
 * fixed texts; the underlying reasons go to standard error.
 */
#include "InstallService.h"

#include "Verb.h"

#include "core/RootTrust.h"

#include "platform/ServiceControl.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Why a step failed, for the administrator; standard output keeps the fixed texts only.
void explain(const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
}

std::optional<std::string> ownExecutable() {
    std::error_code ec;
    // The link names the absolute path of the running binary, whatever the working directory; the
    // error_code overload reports failure instead of throwing.
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty())
        return std::nullopt;
    return path.string();
}

SystemdSetup systemdSetup(const ServiceSetup& setup) {
    SystemdSetup systemd = setup.systemd;
    // Derived from setup.stop, so systemd's stop time-out follows the service's own grace and
    // cleanup bounds.
    systemd.timeoutStopSeconds = ServiceTimeoutStopSeconds(setup.stop);
    return systemd;
}

// Stops the running service, printing a dot for every second it is still stopping. True when it stopped.
bool stopService(const SystemdServiceControl& control, BackgroundProcess& job) {
    std::fputs("Stopping service ", stdout);
    std::fflush(stdout);
    Result<ServiceState> state = ServiceState::StopPending;
    for (;;) {
        // One round per second at most. For example, a stop that ends after 2.3 s prints two dots:
        // the first two rounds time out with StopPending, and the third sees the job ended and the
        // state changed.
        const bool jobEnded = job.waitFor(std::chrono::milliseconds(1000));
        state = control.query();
        if (!state || (jobEnded && *state != ServiceState::StopPending))
            break;
        std::fputs(".", stdout);
        std::fflush(stdout);
    }
    print("");
    // A unit that vanished while stopping counts as stopped.
    return state && (*state == ServiceState::Stopped || *state == ServiceState::NotInstalled);
}

} // namespace

int InstallService(const ServiceSetup& setup, bool automaticStart) {
    const std::optional<std::string> path = ownExecutable();
    if (!path) {
        print("Unable to install Quorsvc,GetModuleFileName Fail.");
        return 1;
    }
    SystemdServiceControl control(systemdSetup(setup));
    if (Status available = control.checkAvailable(); !available) {
        print("Unable to install Quorsvc,OpenSCManager Fail.");
        explain("systemd is not the running service manager: " + available.error());
        return 1;
    }
    // systemd runs the service as root: it must take orders only from root's files.
    if (const std::string refused = RootServiceRefusal(*path); !refused.empty()) {
        print("Unable to install Quorsvc: " + refused);
        return 1;
    }
    const InstallResult installed = control.install(*path, automaticStart);
    if (installed.outcome == InstallOutcome::Installed) {
        print("Install Ok.");
        return 0;
    }
    print("Unable to install Quorsvc,CreateService Fail.");
    explain(installed.message);
    return 1;
}

bool IsManualInstall(const std::vector<std::string>& args) {
    // Exactly two arguments; "/install" alone or with other words is not a manual install.
    return args.size() == 2 && IsVerb(args[0], "/INSTALL") && IsVerb(args[1], "/MANUAL");
}

int RemoveService(const ServiceSetup& setup) {
    SystemdServiceControl control(systemdSetup(setup));
    if (Status available = control.checkAvailable(); !available) {
        print("Unable to open service manager (" + available.error() + ").");
        return 1;
    }
    if (Status found = control.checkUnitFile(); !found) {
        print("Unable to open service (" + found.error() + ").");
        return 1;
    }
    // Only an active or transitioning service is stopped; when the query fails the removal goes
    // ahead without a stop.
    if (const Result<ServiceState> state = control.query();
        state && (*state == ServiceState::Running || *state == ServiceState::StartPending ||
                  *state == ServiceState::StopPending)) {
        BackgroundProcess job = control.startStop();
        // When the stop job could not be started, nothing is waited for and the unit is removed
        // anyway.
        if (job.started()) {
            if (!stopService(control, job)) {
                print("Service stop fail");
                return 1;
            }
            print("Service stop now");
        }
    }
    const Status deleted = control.remove();
    print(deleted ? "Service uninstall Ok." : "Unable to uninstall (" + deleted.error() + ").");
    return deleted ? 0 : 1;
}
