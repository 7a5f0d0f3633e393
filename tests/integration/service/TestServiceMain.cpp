// The service program with test places beside its executable: the unit folder units/, systemd taken as running
// while systemd-running/ exists, the fake systemctl, the system log socket log.sock, and a stop grace of 2 seconds.
// Its commands are those of quorsvc's entry.

#include "core/ProgramFolder.h"
#include "service/InstallService.h"
#include "service/PassCommand.h"
#include "service/RunCommand.h"
#include "service/SchedulerWorker.h"
#include "service/Verb.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    ServiceSetup setup;
    setup.systemd.unitFolder = programFile("units");
    setup.systemd.runtimeFolder = programFile("systemd-running");
    setup.systemd.systemctl = programFile("systemctl");
    setup.logSocket = programFile("log.sock");
    setup.stop = {std::chrono::seconds(2), std::chrono::seconds(10)};
    // A test that must stop runs at once, without their grace, sets the grace itself.
    if (const char* grace = std::getenv("QUORVEL_TEST_STOP_GRACE_MS"))
        setup.stop.grace = std::chrono::milliseconds(std::atol(grace));

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && IsRunCommand(args[0]))
        return RunTaskCommand(args);
    if (!args.empty() && IsPassCommand(args[0]))
        return PassCommand(args);
    if (IsManualInstall(args)) {
        InstallService(setup, false);
        return 0;
    }
    if (args.size() == 1) {
        if (IsVerb(args[0], "/INSTALL"))
            InstallService(setup);
        else if (IsVerb(args[0], "/REMOVE"))
            RemoveService(setup);
        return 0;
    }
    return RunService(setup);
}
