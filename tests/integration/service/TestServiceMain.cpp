// The service program with test places beside its executable: the unit folder units/, the package's unit folder
// package-units/, systemd taken as running
// while systemd-running/ exists, the fake systemctl, the system log socket log.sock, and a stop grace of 2 seconds.
// Its commands are those of quorsvc. Its clock is the system clock moved by QUORVEL_TEST_CLOCK_OFFSET_MS
// milliseconds when that is set: the test chooses what time it is, and so when the service's next minute begins.
// quorsvc itself has no such setting.

#include "core/Clock.h"
#include "core/ProgramFolder.h"
#include "service/ServiceMain.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    ServiceSetup setup;
    setup.systemd.unitFolder = programFile("units");
    setup.systemd.packageUnitFolder = programFile("package-units");
    setup.systemd.runtimeFolder = programFile("systemd-running");
    setup.systemd.systemctl = programFile("systemctl");
    setup.logSocket = programFile("log.sock");
    setup.stop = {std::chrono::seconds(2), std::chrono::seconds(10)};
    // A test that must stop runs at once, without their grace, sets the grace itself.
    if (const char* grace = std::getenv("QUORVEL_TEST_STOP_GRACE_MS"))
        setup.stop.grace = std::chrono::milliseconds(std::atol(grace));

    std::unique_ptr<OffsetClock> clock;
    if (const char* offset = std::getenv("QUORVEL_TEST_CLOCK_OFFSET_MS")) {
        clock = std::make_unique<OffsetClock>(std::chrono::milliseconds(std::atoll(offset)));
        setAppClock(clock.get());
    }
    const int exitCode = ServiceMain(std::vector<std::string>(argv + 1, argv + argc), setup);
    setAppClock(nullptr);
    return exitCode;
}
