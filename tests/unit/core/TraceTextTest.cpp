/*
 * Tests the trace log writer against a temporary program folder and a fixed clock, then the locale
 * setup, the small text helpers and the reading of the two ISC environment variables. The TraceLog
 * fixture points the program folder and the application clock at its own objects in SetUp and
 * clears both in TearDown, so each trace test starts without a log and at a known time. Expected
 * timestamps are rebuilt with strftime under the current locale instead of being written out,
 * except in the locale test.
 */
#include "core/Clock.h"
#include "core/IscEnvironment.h"
#include "core/ProgramFolder.h"
#include "core/ProgramLocale.h"
#include "core/TextUtil.h"
#include "core/Trace.h"

#include "TempDir.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Formats t as local time; strftime returns the count of bytes written, or zero when the text does
// not fit in 128 bytes, so an overflow yields an empty string.
std::string localText(const char* format, TimePoint t) {
    const std::tm tm = toLocal(t);
    char buffer[128];
    return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &tm));
}

class TraceLog : public testing::Test {
protected:
    void SetUp() override {
        setProgramFolder(dir.path());
        setAppClock(&clock);
    }
    void TearDown() override {
        setAppClock(nullptr);
        setProgramFolder("");
    }
    // Declared before clock and log because members are built in declaration order, and log is
    // taken from dir's path.
    TempDir dir;
    FixedClock clock{fromLocal(2026, 3, 14, 15, 9, 26)};
    std::string log = dir.file("Trace.log");
};

TEST_F(TraceLog, OffWritesNothingOnCreatesThenAppends) {
    // A disabled trace still reports success, and the next check proves it leaves no file behind.
    EXPECT_TRUE(WriteTrace(false, "not written"));
    EXPECT_FALSE(fileExists(log));
    EXPECT_TRUE(WriteTrace(true, "Trying to save scheduler options."));
    // Moving the fixed clock one second gives the two lines different stamps, each in the form "%x
    // %X -> message".
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(WriteTrace(true, "Scheduler options saved."));
    const TimePoint first = fromLocal(2026, 3, 14, 15, 9, 26);
    const std::string stamp1 = localText("%x %X", first);
    const std::string stamp2 = localText("%x %X", first + std::chrono::seconds(1));
    EXPECT_EQ(readFile(log),
              stamp1 + " -> Trying to save scheduler options.\n" + stamp2 + " -> Scheduler options saved.\n");
}

// A line written at exactly midnight carries the date alone; one second later the time is added
// again, so the second line reads date, blank, time.
TEST_F(TraceLog, MidnightLineCarriesTheDateAlone) {
    const TimePoint midnight = fromLocal(2026, 12, 13);
    clock.set(midnight);
    ASSERT_TRUE(WriteTrace(true, "at midnight"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(WriteTrace(true, "a second later"));
    const std::string date = localText("%x", midnight);
    EXPECT_EQ(readFile(log), date + " -> at midnight\n" + date + " " +
                                 localText("%X", midnight + std::chrono::seconds(1)) + " -> a second later\n");
}

TEST_F(TraceLog, DatesFollowLcTimeNumbersStayC) {
    struct Case {
        const char* lcTime;
        bool installed;
        const char* expected;
    };
    const Case cases[] = {
        {"C.UTF-8", true, "03/14/26 15:09:26"},
        {"de_DE.UTF-8", true, "14.03.2026 15:09:26"}, // scripts/setup generates it
        {"xx_NOWHERE.UTF-8", false, "03/14/26 15:09:26"},
    };
    ::unsetenv("LC_ALL");
    ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    // Only LC_TIME changes per case while LC_NUMERIC stays German. Dates must follow LC_TIME, and
    // a locale that is not installed makes SetProgramLocale return false and keeps the C date
    // form. In every case "%.1f" of 1.5 must still print with a point.
    for (const Case& c : cases) {
        ::setenv("LC_TIME", c.lcTime, 1);
        EXPECT_EQ(SetProgramLocale(), c.installed) << c.lcTime;
        EXPECT_EQ(FormatDateTime(clock.now()), c.expected) << c.lcTime;
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", 1.5);
        EXPECT_STREQ(number, "1.5") << c.lcTime;
    }
    ::unsetenv("LC_TIME");
    ::unsetenv("LC_NUMERIC");
    // Restores the C locale for the whole process, so later tests in the same binary format as
    // before.
    std::setlocale(LC_ALL, "C");
}

TEST_F(TraceLog, FailureIsReturnedNotThrown) {
    // A folder that does not exist makes the write fail; the failure comes back as a false Status
    // whose text names the log file.
    setProgramFolder(dir.file("missing"));
    const Status status = WriteTrace(true, "lost");
    EXPECT_FALSE(status);
    EXPECT_NE(status.error().find("Trace.log"), std::string::npos);
}

TEST_F(TraceLog, PlantedSymbolicLinkIsNotFollowed) {
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(writeFile(victim, "untouched\n"));
    // With a link standing in place of the log, WriteTrace must fail without writing through it to
    // the existing target.
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    EXPECT_FALSE(WriteTrace(true, "redirected"));
    EXPECT_EQ(readFile(victim), "untouched\n");

    const std::string absent = dir.file("absent");
    ASSERT_EQ(::unlink(log.c_str()), 0);
    // A dangling link is refused as well: the write must not create the file it points to.
    ASSERT_EQ(::symlink(absent.c_str(), log.c_str()), 0);
    EXPECT_FALSE(WriteTrace(true, "redirected"));
    EXPECT_FALSE(fileExists(absent));
}

TEST(TextUtil, RandomNumberTextHasEightDigits) {
    SeedRandom();
    // Makes 2000 draws after seeding; each must be exactly eight decimal digits and never the text
    // "99999999".
    for (int i = 0; i < 2000; ++i) {
        const std::string text = RandomNumberText();
        ASSERT_EQ(text.size(), 8u) << text;
        ASSERT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
        ASSERT_NE(text, "99999999");
    }
}

TEST(TextUtil, SplitFirst) {
    struct Case {
        std::string text, separator, head, rest;
    };
    // Each case returns the text before the first separator and leaves the rest, without the
    // separator, in text. With no separator the whole text is returned and text is emptied, and a
    // two-character separator is removed whole.
    for (const Case& c : {Case{"17;003", ";", "17", "003"}, Case{"17", ";", "17", ""}, Case{";x", ";", "", "x"},
                          Case{"a;b;c", ";", "a", "b;c"}, Case{"", ";", "", ""}, Case{"a--b", "--", "a", "b"}}) {
        std::string text = c.text;
        EXPECT_EQ(SplitFirst(text, c.separator), c.head) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(TextUtil, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("Task12", "Task", ""), "12");
    EXPECT_EQ(ReplaceAll("MyTask5", "Task", ""), "My5");
    EXPECT_EQ(ReplaceAll("TaTaskskX", "Task", ""), "X"); // searched again from the start
    EXPECT_EQ(ReplaceAll("sales.fdb", ".fdb", ""), "sales");
    // An empty search text leaves the input unchanged.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(MinOf(-3, 2), -3);
    EXPECT_EQ(MinOf(7, 2), 2);
}

TEST(IscEnvironmentTest, ReadsBothVariablesEmptyWhenUnset) {
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::unsetenv("ISC_PASSWORD");
    // ReadIscEnvironment reads ISC_USER and ISC_PASSWORD, and an unset variable comes back as an
    // empty string.
    IscCredentials read = ReadIscEnvironment();
    EXPECT_EQ(read.user, "SYSDBA");
    EXPECT_EQ(read.password, "");
    ::unsetenv("ISC_USER");
    EXPECT_EQ(ReadIscEnvironment().user, "");
}

} // namespace
