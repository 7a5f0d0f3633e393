/*
 * Checks how the systemd unit text is built from the program's path. It tests which paths
 * SystemdExecStart accepts and how it quotes and escapes them. It tests the unit that
 * SystemdUnitText fills in from its template. It also checks that the stop timeout given to
 * systemd is longer than the service's own stop. The last test ties the unit shipped in the
 * package to the one /install writes.
 */
#include "platform/SystemdUnit.h"
#include "service/ServiceSetup.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

TEST(UnitTextTest, ExecStartQuotingAndEscapes) {
    struct Case {
        std::string path;
        std::string execStart; // empty: refused
    };
    // A path with a space is put in double quotes, and each % is doubled because systemd reads %
    // as the start of a specifier: "%n%%" becomes "%%n%%%%". Dollar signs, backslashes, quotes,
    // control characters, bytes that are not valid UTF-8, and relative or empty paths are refused,
    // not escaped.
    const std::vector<Case> cases = {
        {"/opt/quorvel/quorsvc", "/opt/quorvel/quorsvc"},
        {"/opt/my backups/quorsvc", "\"/opt/my backups/quorsvc\""},
        {"/opt/100%/quorsvc", "/opt/100%%/quorsvc"},
        {"/opt/%n%%/quorsvc", "/opt/%%n%%%%/quorsvc"},
        {"/opt/a;b/quorsvc", "/opt/a;b/quorsvc"},
        {"/opt/\xc3\xa9t\xc3\xa9/quorsvc", "/opt/\xc3\xa9t\xc3\xa9/quorsvc"},
        {"/opt/$HOME/quorsvc", ""},
        {"/opt/a\\b/quorsvc", ""},
        {"/opt/\"c\"/quorsvc", ""},
        {"/opt/it's/quorsvc", ""},
        {"/opt/line\nbreak/quorsvc", ""},
        {"/opt/del\x7f/quorsvc", ""},
        {"/opt/\xe9t\xe9/quorsvc", ""},        // Latin-1
        {"/opt/\xc0\xaf/quorsvc", ""},         // overlong "/"
        {"/opt/\xed\xa0\x80/quorsvc", ""},     // surrogate
        {"/opt/\xf4\x90\x80\x80/quorsvc", ""}, // above U+10FFFF
        {"/opt/cut\xe2\x82/quorsvc", ""},      // sequence cut short
        {"quorsvc", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const Result<std::string> execStart = SystemdExecStart(c.path);
        // Acceptance must match whether the expected text is empty, and each refusal gives the
        // same opening words.
        EXPECT_EQ(execStart.ok(), !c.execStart.empty()) << c.path << ": " << execStart.error();
        if (execStart)
            EXPECT_EQ(*execStart, c.execStart) << c.path;
        else
            EXPECT_TRUE(execStart.error().starts_with("The program's path cannot stand in a unit file (")) << c.path;
    }
}

TEST(UnitTextTest, UnitFromTheTemplate) {
    // The path holds the template's @EXEC_START@ placeholder and must come out unchanged, so the
    // placeholder is filled only once.
    const Result<std::string> unit = SystemdUnitText("/opt/q/@EXEC_START@/quorsvc", 77);
    ASSERT_TRUE(unit.ok()) << unit.error();
    EXPECT_NE(unit->find("\nExecStart=/opt/q/@EXEC_START@/quorsvc\n"), std::string::npos) << *unit;
    for (const std::string line :
         {"Type=notify", "Restart=on-failure", "KillMode=mixed", "TimeoutStopSec=77", "WantedBy=multi-user.target"})
        EXPECT_NE(unit->find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(unit->find("@TIMEOUT_STOP_SEC@"), std::string::npos);
    const Result<std::string> refused = SystemdUnitText("/opt/line\nbreak/quorsvc", 77);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.error(),
        "The program's path cannot stand in a unit file (it holds a control character): /opt/line\nbreak/quorsvc");
}

// The manager installs with the platform's default setup: its unit must give the product's stop as much time.
TEST(UnitTextTest, SystemdWaitsLongerThanTheStop) {
    const ServiceSetup product;
    // The time the service may take to stop: its grace, five seconds more, and its cleanup.
    // TimeoutStopSec must be longer, and the default setup and the product setup must both carry
    // the same value.
    const auto stop = product.stop.grace + std::chrono::seconds(5) + product.stop.cleanup;
    EXPECT_GT(std::chrono::seconds(ServiceTimeoutStopSeconds(product.stop)), stop);
    EXPECT_EQ(SystemdSetup().timeoutStopSeconds, ServiceTimeoutStopSeconds(product.stop));
    EXPECT_EQ(product.systemd.timeoutStopSeconds, ServiceTimeoutStopSeconds(product.stop));
}

} // namespace

namespace {

// The package ships the unit that "quorsvc /install" writes for /opt/quorvel/quorsvc: the same text, or /install
// would write a second unit that overrides it.
TEST(UnitTextTest, ShippedUnitIsTheOneInstallWrites) {
    std::ifstream file(SHIPPED_UNIT);
    ASSERT_TRUE(file) << SHIPPED_UNIT;
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Built the way /install builds it, with the shipped program path and the product's stop
    // timeout, then compared byte for byte with the packaged file.
    const Result<std::string> written =
        SystemdUnitText(SHIPPED_UNIT_PROGRAM, ServiceTimeoutStopSeconds(ServiceSetup().stop));
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(shipped, *written);
}

} // namespace
