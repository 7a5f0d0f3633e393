/*
 * Drives the systemd service control through the ServiceControl interface against a fake systemctl
 * copied into a temporary folder. The fake writes each call's arguments to systemctl.log and
 * reports the state written to systemctl.state; the tests make a verb fail or hang by creating a
 * file named fail- or hang- plus the verb. The cases cover mapping systemd states, availability,
 * installing, replacing and using a packaged unit, start and stop, the time bound on systemctl,
 * and removal.
 */
#include "ServiceFixture.h"

#include "platform/ServiceControl.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Service control through the interface, against the fake systemctl in a folder of the test's own.
class ServiceControlTest : public ::testing::Test {
protected:
    // Every path in setup points into the test's folder; control is made after setup is filled
    // since MakeSystemdServiceControl takes it.
    void SetUp() override {
        fs::create_directories(dir.file("units"));
        fs::create_directories(dir.file("systemd-running"));
        fs::copy_file(TestDataFile("fake-systemctl"), dir.file("systemctl"));
        setup.unitFolder = dir.file("units");
        setup.packageUnitFolder = dir.file("package-units");
        setup.runtimeFolder = dir.file("systemd-running");
        setup.systemctl = dir.file("systemctl");
        control = MakeSystemdServiceControl(setup);
    }

    std::string unit() const { return dir.file("units/quorsvc.service"); }
    std::string calls() const { return readFile(dir.file("systemctl.log")); }
    void clearCalls() const { fs::remove(dir.file("systemctl.log")); }
    void setState(const std::string& state) const { ASSERT_TRUE(writeFile(dir.file("systemctl.state"), state + "\n")); }
    // A minimal unit whose text differs from what install writes, so the tests can tell a foreign
    // unit from the program's.
    void installUnit() const { ASSERT_TRUE(writeFile(unit(), "[Service]\nExecStart=/bin/true\n")); }

    TempDir dir;
    SystemdSetup setup;
    std::unique_ptr<ServiceControl> control;
};

// Without a unit file the state is NotInstalled, still read through one show call asking for
// LoadState and ActiveState.
TEST_F(ServiceControlTest, QueryMapsEveryStateOfSystemd) {
    Result<ServiceState> state = control->query();
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(*state, ServiceState::NotInstalled);
    EXPECT_EQ(calls(), "--no-ask-password --no-pager show --property=LoadState --property=ActiveState "
                       "quorsvc.service\n");

    installUnit();
    // failed counts as Stopped and reloading as Running; each text is checked against the state
    // the control returns.
    const std::vector<std::pair<std::string, ServiceState>> cases = {
        {"inactive", ServiceState::Stopped},        {"failed", ServiceState::Stopped},
        {"activating", ServiceState::StartPending}, {"deactivating", ServiceState::StopPending},
        {"active", ServiceState::Running},          {"reloading", ServiceState::Running},
    };
    for (const auto& [text, expected] : cases) {
        setState(text);
        state = control->query();
        ASSERT_TRUE(state.ok()) << text << ": " << state.error();
        EXPECT_EQ(*state, expected) << text;
    }

    // A state outside the known ones is an error quoting systemd's text, not a guessed state.
    setState("maintenance");
    state = control->query();
    EXPECT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "systemd reports an unknown state of the service: \"maintenance\"");
    // A failing show passes systemctl's own message through as the error.
    ASSERT_TRUE(writeFile(dir.file("fail-show"), ""));
    state = control->query();
    EXPECT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "Failed to show unit: Access denied");
}

TEST_F(ServiceControlTest, AvailableOnlyWhileSystemdRuns) {
    EXPECT_TRUE(control->available());
    fs::remove(dir.file("systemd-running"));
    EXPECT_FALSE(control->available());
    // A plain file where the runtime folder should be counts as systemd not running, so a folder
    // is needed.
    ASSERT_TRUE(writeFile(dir.file("systemd-running"), ""));
    EXPECT_FALSE(control->available());
}

TEST_F(ServiceControlTest, InstallEnablesOnlyForAutomaticStart) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        clearCalls();
        fs::remove(unit());
        // Each round removes the unit first, so both modes start from no unit.
        const InstallResult installed = control->install("/opt/quorvel/quorsvc", automatic);
        EXPECT_EQ(installed.outcome, InstallOutcome::Installed) << installed.message;
        EXPECT_NE(readFile(unit()).find("\nExecStart=/opt/quorvel/quorsvc\n"), std::string::npos);
        EXPECT_NE(readFile(unit()).find("\nTimeoutStopSec=60\n"), std::string::npos);
        // daemon-reload always runs; enable runs only for automatic start.
        EXPECT_EQ(calls(), automatic ? "--no-ask-password --no-pager daemon-reload\n"
                                       "--no-ask-password --no-pager enable quorsvc.service\n"
                                     : "--no-ask-password --no-pager daemon-reload\n");
        const Result<ServiceState> state = control->query();
        ASSERT_TRUE(state.ok()) << state.error();
        // Installing never starts the service: the state afterwards is Stopped.
        EXPECT_EQ(*state, ServiceState::Stopped);
    }
    EXPECT_EQ(filesIn(dir.file("units")), std::vector<std::string>{"quorsvc.service"});
}

// A unit of another text is replaced by the program's; one with the program's text is left as it is.
TEST_F(ServiceControlTest, OlderUnitIsReplacedOursIsKept) {
    installUnit();
    const InstallResult installed = control->install("/opt/quorvel/quorsvc", true);
    EXPECT_EQ(installed.outcome, InstallOutcome::Installed) << installed.message;
    const std::string ours = readFile(unit());
    EXPECT_NE(ours.find("\nExecStart=/opt/quorvel/quorsvc\n"), std::string::npos) << ours;
    // installedAsIs compares the unit text for a program path and start mode; another path gives
    // false.
    const SystemdServiceControl systemd(setup);
    EXPECT_TRUE(systemd.installedAsIs("/opt/quorvel/quorsvc", true));
    EXPECT_FALSE(systemd.installedAsIs("/opt/other/quorsvc", false));
    EXPECT_EQ(filesIn(dir.file("units")), std::vector<std::string>{"quorsvc.service"});

    // A failed reload after a replacement keeps the new text: the older one is gone either way.
    ASSERT_TRUE(writeFile(dir.file("fail-daemon-reload"), ""));
    EXPECT_EQ(control->install("/opt/quorvel/quorsvc", true).outcome, InstallOutcome::Failed);
    EXPECT_EQ(readFile(unit()), ours);
}

// The package's unit with the program's text is what systemd loads: nothing is written beside it.
TEST_F(ServiceControlTest, PackagedUnitIsUsedAsItIs) {
    fs::create_directories(dir.file("package-units"));
    ASSERT_EQ(control->install("/opt/quorvel/quorsvc", false).outcome, InstallOutcome::Installed);
    // Moving the written unit to the package folder gives a packaged unit with the program's exact
    // text.
    fs::rename(unit(), dir.file("package-units/quorsvc.service"));
    clearCalls();
    const InstallResult installed = control->install("/opt/quorvel/quorsvc", true);
    EXPECT_EQ(installed.outcome, InstallOutcome::Installed) << installed.message;
    // A matching packaged unit means nothing is written into the unit folder; only reload and
    // enable are called.
    EXPECT_TRUE(filesIn(dir.file("units")).empty());
    EXPECT_EQ(calls(), "--no-ask-password --no-pager daemon-reload\n"
                       "--no-ask-password --no-pager enable quorsvc.service\n");
    EXPECT_TRUE(SystemdServiceControl(setup).checkUnitFile().ok());

    // Another program's unit is written into the unit folder, where it overrides the package's.
    EXPECT_EQ(control->install("/usr/local/quorvel/quorsvc", false).outcome, InstallOutcome::Installed);
    EXPECT_EQ(filesIn(dir.file("units")), std::vector<std::string>{"quorsvc.service"});
}

TEST_F(ServiceControlTest, FailedInstallLeavesNothing) {
    // A path with an apostrophe is refused before any systemctl call, as the empty call log shows.
    InstallResult installed = control->install("/opt/it's/quorsvc", false);
    EXPECT_EQ(installed.outcome, InstallOutcome::Failed);
    EXPECT_EQ(installed.message, "The program's path cannot stand in a unit file (systemd refuses quotes, "
                                 "apostrophes and backslashes in a program path): /opt/it's/quorsvc");
    EXPECT_EQ(calls(), "");

    ASSERT_TRUE(writeFile(dir.file("fail-daemon-reload"), ""));
    installed = control->install("/opt/quorvel/quorsvc", false);
    EXPECT_EQ(installed.outcome, InstallOutcome::Failed);
    // On a first install the reload error is prefixed with the unit's path and the new unit is
    // removed again.
    EXPECT_EQ(installed.message, unit() + ": Failed to daemon-reload unit: Access denied");
    EXPECT_TRUE(filesIn(dir.file("units")).empty());
}

TEST_F(ServiceControlTest, StartWaitsStopReturnsAtOnce) {
    installUnit();
    ASSERT_TRUE(control->start().ok());
    // start has no --no-ask-password, unlike the install, query and remove calls, and waits until
    // the service runs.
    EXPECT_EQ(calls(), "--no-pager start quorsvc.service\n");
    EXPECT_EQ(*control->query(), ServiceState::Running);

    clearCalls();
    const auto stopAt = steady_clock::now();
    const Status stopped = control->stop();
    EXPECT_TRUE(stopped.ok()) << stopped.error();
    // --no-block makes stop return before the fake's 2.5 s blocking stop would end, leaving the
    // state StopPending.
    EXPECT_LT(steady_clock::now() - stopAt, seconds(2)) << "the fake's blocking stop takes 2.5 s";
    EXPECT_EQ(calls(), "--no-pager --no-block stop quorsvc.service\n");
    EXPECT_EQ(*control->query(), ServiceState::StopPending);

    for (const std::string verb : {"start", "stop"}) {
        ASSERT_TRUE(writeFile(dir.file("fail-" + verb), ""));
        const Status refused = verb == "start" ? control->start() : control->stop();
        EXPECT_FALSE(refused.ok()) << verb;
        EXPECT_EQ(refused.error(), "Failed to " + verb + " unit: Access denied");
    }
}

TEST_F(ServiceControlTest, SystemctlThatHangsIsEndedAfterTheBound) {
    // control is made again so the one-second bound set here is used.
    setup.callBound = seconds(1);
    control = MakeSystemdServiceControl(setup);
    ASSERT_TRUE(writeFile(dir.file("hang-start"), ""));
    const auto startAt = steady_clock::now();
    const Status started = control->start();
    // With the bound at 1 s, 10 s allows for ending the hung fake while still proving it did not
    // wait for it.
    EXPECT_LT(steady_clock::now() - startAt, seconds(10));
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "systemctl did not finish within 1 seconds");

    setup.systemctl = dir.file("missing-systemctl");
    const Status missing = MakeSystemdServiceControl(setup)->start();
    // A systemctl that cannot be started reports its path and the system error.
    EXPECT_EQ(missing.error(), "Cannot start " + setup.systemctl + ": No such file or directory");
}

TEST_F(ServiceControlTest, RemoveDisablesDeletesAndReloads) {
    Status removed = control->remove();
    // Removing with no unit gives the system error and calls nothing.
    EXPECT_EQ(removed.error(), "No such file or directory");
    EXPECT_EQ(calls(), "");

    ASSERT_EQ(control->install("/opt/quorvel/quorsvc", true).outcome, InstallOutcome::Installed);
    ASSERT_TRUE(writeFile(dir.file("fail-disable"), ""));
    EXPECT_EQ(control->remove().error(), "Failed to disable unit: Access denied");
    // A failed disable keeps the unit file, so removal can be tried again.
    EXPECT_TRUE(fileExists(unit()));

    fs::remove(dir.file("fail-disable"));
    clearCalls();
    removed = control->remove();
    EXPECT_TRUE(removed.ok()) << removed.error();
    EXPECT_FALSE(fileExists(unit()));
    // Order is disable, delete the file, then daemon-reload so systemd forgets the unit; the state
    // then reads NotInstalled.
    EXPECT_EQ(calls(), "--no-ask-password --no-pager disable quorsvc.service\n"
                       "--no-ask-password --no-pager daemon-reload\n");
    EXPECT_EQ(*control->query(), ServiceState::NotInstalled);
}

} // namespace
