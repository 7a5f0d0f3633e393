#include "service/ServiceSetup.h"

#include <gtest/gtest.h>

namespace {

TEST(UnitTextTest, ExecStartQuotingAndEscapes) {
    struct Case {
        std::string path;
        std::string execStart;
    };
    const std::vector<Case> cases = {
        {"/opt/quorvel/quorsvc", "/opt/quorvel/quorsvc"},
        {"/opt/my backups/quorsvc", "\"/opt/my backups/quorsvc\""},
        {"/opt/100%/quorsvc", "/opt/100%%/quorsvc"},
        {"/opt/$HOME/quorsvc", "/opt/$$HOME/quorsvc"},
        {"/opt/a\\b \"c\"/quorsvc", "\"/opt/a\\\\b \\\"c\\\"/quorsvc\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnitExecStart(c.path), c.execStart) << c.path;
}

TEST(UnitTextTest, UnitFromTheTemplate) {
    const std::string unit = ServiceUnitText("/opt/q/@EXEC_START@/quorsvc");
    EXPECT_NE(unit.find("\nExecStart=/opt/q/@EXEC_START@/quorsvc\n"), std::string::npos) << unit;
    for (const std::string line : {"Type=notify", "Restart=on-failure", "KillMode=mixed", "WantedBy=multi-user.target"})
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(unit.find("@TIMEOUT_STOP_SEC@"), std::string::npos);
    EXPECT_TRUE(ServiceUnitText("/opt/line\nbreak/quorsvc").empty());
}

TEST(UnitTextTest, SystemdWaitsLongerThanTheStop) {
    const StopBounds bounds = ServiceStopBounds();
    const auto stop = bounds.grace + std::chrono::seconds(5) + bounds.cleanup;
    EXPECT_GT(std::chrono::seconds(ServiceTimeoutStopSeconds()), stop);
}

} // namespace
