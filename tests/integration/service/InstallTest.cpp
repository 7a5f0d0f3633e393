#include "ServiceFixture.h"

#include "platform/Process.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const char* const SystemdAnalyze = "/usr/bin/systemd-analyze";

// What systemd's own checker says of a unit file: nothing when systemd would load it and start its program.
// Works without a running systemd and without network; --man=no keeps it from looking up manual pages.
ProgramOutput verifyUnit(const std::string& unitPath) {
    LaunchRequest launch;
    launch.program = SystemdAnalyze;
    launch.arguments = {SystemdAnalyze, "verify", "--man=no", unitPath};
    launch.output = ChildOutput::Capture;
    const BoundedResult result = RunProcessWithin(launch, std::chrono::seconds(60));
    return {result.started && !result.timedOut ? result.exitStatus : -1, result.output, {}};
}

// The verbs a user or a script may need, each in the usage.
const std::vector<std::string> Verbs = {
    "/install",   "/install /manual", "/remove",          "/run N",
    "/pass",      "/status",          "/restore N /list", "/restore N [BACKUP] DATABASE [/replace]",
    "/task list", "/task new",        "/task copy",       "/options show",
    "/?"};

TEST(ServiceCommandLineTest, HelpAndWrongCommandLinesPrintTheUsageWithEveryVerb) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    ServiceFolder folder;
    const std::vector<Case> cases = {{{"/?"}, 0},           {{"/HELP"}, 0},          {{"install"}, 2},
                                     {{"/installx"}, 2},    {{"/restored", "1"}, 2}, {{"/install", "/auto"}, 2},
                                     {{"/remove", "x"}, 2}, {{"/a", "/b", "/c"}, 2}};
    for (const Case& c : cases) {
        const ProgramOutput output = folder.run(c.args);
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(output.exitCode, c.exitCode);
        EXPECT_TRUE(output.out.starts_with("\nQuorvel service usage help\n")) << output.out;
        for (const std::string& verb : Verbs)
            EXPECT_NE(output.out.find("Quorsvc " + verb + " "), std::string::npos) << verb;
        EXPECT_FALSE(fileExists(folder.file("Trace.log"))) << "a wrong command line starts nothing";
    }
}

// This machine has no running systemd: the product reports it with the fixed texts, writes nothing and exits 1.
TEST(ServiceCommandLineTest, WithoutSystemdInstallAndRemoveReportTheFailure) {
    if (fs::exists("/run/systemd/system"))
        GTEST_SKIP() << "systemd runs here; the product would really install";
    ServiceFolder folder;
    ProgramOutput output = folder.run({"/INSTALL"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Unable to install Quorsvc,OpenSCManager Fail.\n");
    output = folder.run({"/remove"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Unable to open service manager (No such file or directory).\n");
}

// The unit's text as the template in dist/ gives it for the program.
std::string unitFromTemplate(const std::string& execStart) {
    std::string text = readFile(TestDataFile("../../../dist/quorsvc.service.in"));
    text.replace(text.find("@EXEC_START@"), 12, execStart);
    text.replace(text.find("@TIMEOUT_STOP_SEC@"), 18, "32");
    return text;
}

// The test build of quorsvc keeps its unit in units/, takes systemd as running when systemd-running/ exists and
// calls the fake systemctl beside it.
class InstallTest : public ::testing::Test {
protected:
    explicit InstallTest(const std::string& subfolder = "") : folder(true, subfolder) {}

    void SetUp() override {
        fs::create_directories(folder.file("units"));
        fs::create_directories(folder.file("systemd-running"));
        fs::copy_file(TestDataFile("fake-systemctl"), folder.file("systemctl"));
    }

    std::string unit() const { return folder.file("units/quorsvc.service"); }
    std::string calls() const { return readFile(folder.file("systemctl.log")); }
    void setState(const std::string& state) { ASSERT_TRUE(writeFile(folder.file("systemctl.state"), state + "\n")); }

    std::string expectedUnit(const std::string& execStart) const { return unitFromTemplate(execStart); }

    ServiceFolder folder;
};

TEST_F(InstallTest, InstallWritesTheUnitReloadsAndEnables) {
    const ProgramOutput output = folder.run({"/InStAlL"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Install Ok.\n") << output.err;
    EXPECT_EQ(readFile(unit()), expectedUnit(folder.program()));
    EXPECT_EQ(calls(), "--no-ask-password --no-pager daemon-reload\n"
                       "--no-ask-password --no-pager enable quorsvc.service\n");
    EXPECT_EQ(filesIn(folder.file("units")), std::vector<std::string>{"quorsvc.service"});
}

TEST_F(InstallTest, ManualInstallWritesTheUnitWithoutEnabling) {
    const ProgramOutput output = folder.run({"/install", "/Manual"});
    EXPECT_EQ(output.out, "Install Ok.\n") << output.err;
    EXPECT_EQ(readFile(unit()), expectedUnit(folder.program()));
    EXPECT_EQ(calls(), "--no-ask-password --no-pager daemon-reload\n");
}

// A unit of an older version is rewritten with the program's text; the same text is left and enabled again.
TEST_F(InstallTest, SecondInstallRewritesAnOlderUnit) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    ASSERT_TRUE(writeFile(unit(), "[Service]\nExecStart=/old/quorsvc\n"));
    ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Install Ok.\n") << output.err;
    EXPECT_EQ(readFile(unit()), expectedUnit(folder.program()));
    const fs::file_time_type written = fs::last_write_time(unit());
    fs::remove(folder.file("systemctl.log"));
    output = folder.run({"/install"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(fs::last_write_time(unit()), written);
    EXPECT_EQ(calls(), "--no-ask-password --no-pager daemon-reload\n"
                       "--no-ask-password --no-pager enable quorsvc.service\n");
    EXPECT_EQ(filesIn(folder.file("units")), std::vector<std::string>{"quorsvc.service"});
}

// The package ships the unit of /opt/quorvel/quorsvc: "/install" of that program enables it and writes none.
TEST_F(InstallTest, PackagedUnitIsEnabledNotWritten) {
    fs::create_directories(folder.file("package-units"));
    ASSERT_TRUE(writeFile(folder.file("package-units/quorsvc.service"), expectedUnit(folder.program())));
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Install Ok.\n") << output.err;
    EXPECT_TRUE(filesIn(folder.file("units")).empty());
    EXPECT_EQ(calls(), "--no-ask-password --no-pager daemon-reload\n"
                       "--no-ask-password --no-pager enable quorsvc.service\n");

    setState("inactive");
    const ProgramOutput removed = folder.run({"/remove"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.out, "Service uninstall Ok.\n");
    EXPECT_TRUE(fileExists(folder.file("package-units/quorsvc.service"))) << "the package's file stays";
}

TEST_F(InstallTest, RefusedEnableRemovesTheUnitAgain) {
    ASSERT_TRUE(writeFile(folder.file("fail-enable"), ""));
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Unable to install Quorsvc,CreateService Fail.\n");
    EXPECT_NE(output.err.find("Failed to enable unit: Access denied"), std::string::npos) << output.err;
    EXPECT_TRUE(filesIn(folder.file("units")).empty());
}

TEST_F(InstallTest, SystemdNotRunning) {
    fs::remove(folder.file("systemd-running"));
    EXPECT_EQ(folder.run({"/install"}).out, "Unable to install Quorsvc,OpenSCManager Fail.\n");
    EXPECT_FALSE(fileExists(unit()));
    EXPECT_EQ(folder.run({"/remove"}).out, "Unable to open service manager (No such file or directory).\n");
}

TEST_F(InstallTest, RemoveWhenNotInstalled) {
    const ProgramOutput output = folder.run({"/remove"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Unable to open service (No such file or directory).\n");
    EXPECT_EQ(calls(), "");
}

TEST_F(InstallTest, RemoveStoppedServiceSkipsTheStop) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    setState("inactive");
    const ProgramOutput output = folder.run({"/ReMoVe"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Service uninstall Ok.\n");
    EXPECT_FALSE(fileExists(unit()));
    EXPECT_NE(calls().find("disable quorsvc.service\n--no-ask-password --no-pager daemon-reload\n"), std::string::npos)
        << calls();
    EXPECT_EQ(calls().find(" stop "), std::string::npos) << calls();
}

TEST_F(InstallTest, RemoveRunningServiceStopsItWithDots) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    setState("active");
    const ProgramOutput output = folder.run({"/remove"});
    // The fake stop takes 2.5 s: "Stopping service " and a dot for each second it is still stopping.
    EXPECT_TRUE(output.out.starts_with("Stopping service .")) << output.out;
    EXPECT_TRUE(output.out.ends_with(".\nService stop now\nService uninstall Ok.\n")) << output.out;
    EXPECT_EQ(output.out.find_first_not_of('.', 17), output.out.find('\n')) << output.out;
    EXPECT_FALSE(fileExists(unit()));
}

TEST_F(InstallTest, ServiceThatDoesNotStopIsNotRemoved) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    setState("active");
    ASSERT_TRUE(writeFile(folder.file("state-after-stop"), "active\n"));
    const ProgramOutput output = folder.run({"/remove"});
    EXPECT_TRUE(output.out.starts_with("Stopping service ")) << output.out;
    EXPECT_TRUE(output.out.ends_with("\nService stop fail\n")) << output.out;
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_TRUE(fileExists(unit()));
}

TEST_F(InstallTest, RefusedDisableIsReported) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    ASSERT_TRUE(writeFile(folder.file("fail-disable"), ""));
    const ProgramOutput output = folder.run({"/remove"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Unable to uninstall (Failed to disable unit: Access denied).\n");
    EXPECT_TRUE(fileExists(unit()));
}

// Program paths systemd takes: written so that systemd's checker accepts the unit and finds the program.
class InstallPathTest : public InstallTest, public ::testing::WithParamInterface<std::pair<std::string, bool>> {
protected:
    InstallPathTest() : InstallTest(GetParam().first) {}
};

TEST_P(InstallPathTest, UnitIsWrittenAsSystemdReadsIt) {
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.out, "Install Ok.\n") << output.err;
    std::string execStart = folder.program();
    for (size_t at = execStart.find('%'); at != std::string::npos; at = execStart.find('%', at + 2))
        execStart.insert(at, "%");
    EXPECT_EQ(readFile(unit()), expectedUnit(GetParam().second ? "\"" + execStart + "\"" : execStart));
    if (!fileExists(SystemdAnalyze))
        GTEST_SKIP() << SystemdAnalyze << " is not installed: the unit is not checked by systemd";
    const ProgramOutput verified = verifyUnit(unit());
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
    EXPECT_EQ(verified.out, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, InstallPathTest,
                         ::testing::Values(std::pair<std::string, bool>{"plain", false},
                                           std::pair<std::string, bool>{"with blank", true},
                                           std::pair<std::string, bool>{"100%d", false},
                                           std::pair<std::string, bool>{"a;b & c", true},
                                           std::pair<std::string, bool>{"caf\xc3\xa9", false}));

// Program paths systemd cannot take: refused with the reason, nothing written, systemd not called.
class RefusedPathTest : public InstallTest, public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
protected:
    RefusedPathTest() : InstallTest(GetParam().first) {}
};

TEST_P(RefusedPathTest, InstallIsRefusedWithTheReason) {
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Unable to install Quorsvc,CreateService Fail.\n");
    EXPECT_EQ(output.err,
              "The program's path cannot stand in a unit file (" + GetParam().second + "): " + folder.program() + "\n");
    EXPECT_TRUE(filesIn(folder.file("units")).empty());
    EXPECT_EQ(calls(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPathTest,
    ::testing::Values(
        std::pair<std::string, std::string>{"it's",
                                            "systemd refuses quotes, apostrophes and backslashes in a program path"},
        std::pair<std::string, std::string>{"say \"hi\"",
                                            "systemd refuses quotes, apostrophes and backslashes in a program path"},
        std::pair<std::string, std::string>{"back\\slash",
                                            "systemd refuses quotes, apostrophes and backslashes in a program path"},
        std::pair<std::string, std::string>{"price$5", "systemd may read a dollar sign as a variable"},
        std::pair<std::string, std::string>{"$HOME", "systemd may read a dollar sign as a variable"},
        std::pair<std::string, std::string>{"caf\xe9", "systemd takes only UTF-8 text in a unit file"},
        std::pair<std::string, std::string>{"tab\there", "it holds a control character"}));

} // namespace
