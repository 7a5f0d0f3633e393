#include "InstallService.h"

#include "ServiceSetup.h"

#include "platform/ServiceManager.h"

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
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty())
        return std::nullopt;
    return path.string();
}

bool stopped(const std::optional<std::string>& state) {
    return state && (*state == "inactive" || *state == "failed");
}

// Stops the running service, printing a dot for every second it is still stopping. True when it stopped.
bool stopService(const SystemdServiceManager& manager, SystemctlJob& job) {
    std::fputs("Stopping service ", stdout);
    std::fflush(stdout);
    std::optional<std::string> state;
    for (;;) {
        const bool jobEnded = job.waitFor(std::chrono::milliseconds(1000));
        state = manager.activeState();
        if (!state || (jobEnded && *state != "deactivating"))
            break;
        std::fputs(".", stdout);
        std::fflush(stdout);
    }
    print("");
    return stopped(state);
}

} // namespace

void InstallService() {
    const std::optional<std::string> path = ownExecutable();
    if (!path) {
        print("Unable to install Quorsvc,GetModuleFileName Fail.");
        return;
    }
    SystemdServiceManager manager(ServiceSystemdSetup(), ServiceUnitName);
    if (Status opened = manager.open(); !opened) {
        print("Unable to install Quorsvc,OpenSCManager Fail.");
        explain("systemd is not the running service manager: " + opened.error());
        return;
    }
    const std::string unit = ServiceUnitText(*path);
    Status created = unit.empty() ? Status::failure("The program's path cannot stand in a unit file: " + *path)
                                  : manager.createUnit(unit);
    if (created) {
        print("Install Ok.");
        return;
    }
    print("Unable to install Quorsvc,CreateService Fail.");
    explain(manager.unitPath() + ": " + created.error());
}

void RemoveService() {
    SystemdServiceManager manager(ServiceSystemdSetup(), ServiceUnitName);
    if (Status opened = manager.open(); !opened) {
        print("Unable to open service manager (" + opened.error() + ").");
        return;
    }
    if (Status found = manager.openUnit(); !found) {
        print("Unable to open service (" + found.error() + ").");
        return;
    }
    if (manager.isActive()) {
        SystemctlJob job = manager.startStop();
        if (job.started()) {
            if (!stopService(manager, job)) {
                print("Service stop fail");
                return;
            }
            print("Service stop now");
        }
    }
    const Status deleted = manager.deleteUnit();
    print(deleted ? "Service uninstall Ok." : "Unable to uninstall (" + deleted.error() + ").");
}
