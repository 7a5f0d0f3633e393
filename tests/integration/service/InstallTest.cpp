#include "ServiceFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string Usage = "\nQuorvel service usage help\n\nQuorsvc /install to install the service\n"
                          "Quorsvc /remove to uninstall the service\nQuorsvc /? Help\n\n";

TEST(ServiceCommandLineTest, AnyOtherSingleArgumentPrintsTheUsage) {
    ServiceFolder folder;
    for (const std::string arg : {"/?", "/help", "install", "/installx"}) {
        const ProgramOutput output = folder.run({arg});
        EXPECT_EQ(output.exitCode, 0) << arg;
        EXPECT_EQ(output.out, Usage) << arg;
    }
}

// This machine has no running systemd: the product reports it with the fixed texts and writes nothing.
TEST(ServiceCommandLineTest, WithoutSystemdInstallAndRemoveReportTheFailure) {
    if (fs::exists("/run/systemd/system"))
        GTEST_SKIP() << "systemd runs here; the product would really install";
    ServiceFolder folder;
    ProgramOutput output = folder.run({"/INSTALL"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Unable to install Quorsvc,OpenSCManager Fail.\n");
    output = folder.run({"/remove"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Unable to open service manager (No such file or directory).\n");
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

    std::string expectedUnit(const std::string& execStart) const {
        return "# Quorvel service: runs the backup tasks of QUORMAN.CFG (beside the program) on their schedule.\n"
               "# Written by \"quorsvc /install\"; removed by \"quorsvc /remove\".\n"
               "[Unit]\nDescription=Quorvel service\nWants=network-online.target\n"
               "After=network-online.target firebird3.0.service\n\n"
               "[Service]\nType=notify\nNotifyAccess=main\nExecStart=" +
               execStart +
               "\nRestart=on-failure\n"
               "# A stop reaches the service alone: it waits for the backups in progress, then ends them and removes "
               "their\n# temporary files. Whatever is left of the group is killed only after TimeoutStopSec.\n"
               "KillMode=mixed\nTimeoutStopSec=32\n\n[Install]\nWantedBy=multi-user.target\n";
    }

    ServiceFolder folder;
};

TEST_F(InstallTest, InstallWritesTheUnitReloadsAndEnables) {
    const ProgramOutput output = folder.run({"/InStAlL"});
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, "Install Ok.\n") << output.err;
    EXPECT_EQ(readFile(unit()), expectedUnit(folder.program()));
    EXPECT_EQ(calls(), "--no-ask-password --no-pager daemon-reload\n"
                       "--no-ask-password --no-pager enable quorsvc.service\n");
    EXPECT_EQ(FilesIn(folder.file("units")), std::vector<std::string>{"quorsvc.service"});
}

TEST_F(InstallTest, SecondInstallFailsAndKeepsTheUnit) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    ASSERT_TRUE(writeFile(unit(), "kept\n"));
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.out, "Unable to install Quorsvc,CreateService Fail.\n");
    EXPECT_NE(output.err.find("File exists"), std::string::npos) << output.err;
    EXPECT_EQ(readFile(unit()), "kept\n");
}

TEST_F(InstallTest, RefusedEnableRemovesTheUnitAgain) {
    ASSERT_TRUE(writeFile(folder.file("fail-enable"), ""));
    const ProgramOutput output = folder.run({"/install"});
    EXPECT_EQ(output.out, "Unable to install Quorsvc,CreateService Fail.\n");
    EXPECT_NE(output.err.find("Failed to enable unit: Access denied"), std::string::npos) << output.err;
    EXPECT_TRUE(FilesIn(folder.file("units")).empty());
}

TEST_F(InstallTest, SystemdNotRunning) {
    fs::remove(folder.file("systemd-running"));
    EXPECT_EQ(folder.run({"/install"}).out, "Unable to install Quorsvc,OpenSCManager Fail.\n");
    EXPECT_FALSE(fileExists(unit()));
    EXPECT_EQ(folder.run({"/remove"}).out, "Unable to open service manager (No such file or directory).\n");
}

TEST_F(InstallTest, RemoveWhenNotInstalled) {
    EXPECT_EQ(folder.run({"/remove"}).out, "Unable to open service (No such file or directory).\n");
    EXPECT_EQ(calls(), "");
}

TEST_F(InstallTest, RemoveStoppedServiceSkipsTheStop) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    setState("inactive");
    EXPECT_EQ(folder.run({"/ReMoVe"}).out, "Service uninstall Ok.\n");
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
    EXPECT_TRUE(fileExists(unit()));
}

TEST_F(InstallTest, RefusedDisableIsReported) {
    ASSERT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    ASSERT_TRUE(writeFile(folder.file("fail-disable"), ""));
    EXPECT_EQ(folder.run({"/remove"}).out, "Unable to uninstall (Failed to disable unit: Access denied).\n");
    EXPECT_TRUE(fileExists(unit()));
}

class InstallWithBlankTest : public InstallTest {
protected:
    InstallWithBlankTest() : InstallTest("with blank") {}
};

TEST_F(InstallWithBlankTest, PathWithABlankIsQuoted) {
    EXPECT_EQ(folder.run({"/install"}).out, "Install Ok.\n");
    EXPECT_EQ(readFile(unit()), expectedUnit("\"" + folder.program() + "\""));
}

} // namespace
