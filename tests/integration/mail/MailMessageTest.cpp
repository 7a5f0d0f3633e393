#include "engine/MailMessage.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>

namespace {

struct AddressCase {
    std::string text;
    std::vector<MailAddress> expected;
};

TEST(MailMessage, AddressListsSplitOnCommasAndSemicolonsOutsideQuotesCommentsAndBrackets) {
    const std::vector<AddressCase> cases{
        {"admin@example.com", {{"", "admin@example.com"}}},
        {"a@example.com, b@example.org", {{"", "a@example.com"}, {"", "b@example.org"}}},
        {"a@example.com;b@example.org ; c@example.net",
         {{"", "a@example.com"}, {"", "b@example.org"}, {"", "c@example.net"}}},
        {"\"Doe, John\" <john@example.com>; Jane Roe <jane@example.org>",
         {{"Doe, John", "john@example.com"}, {"Jane Roe", "jane@example.org"}}},
        {"(night shift; DBA) ops@example.com", {{"night shift; DBA", "ops@example.com"}}},
        {"<ops@example.com> (on call)", {{"on call", "ops@example.com"}}},
        {"\"Say \\\"hi\\\"\" <hi@example.com>", {{"Say \"hi\"", "hi@example.com"}}},
        {" , ;a@example.com,, ", {{"", "a@example.com"}}},
        {"", {}},
        {"a@example.com\r\nBcc: evil@example.com", {{"", "a@example.comBcc: evil@example.com"}}},
    };
    for (const AddressCase& c : cases)
        EXPECT_EQ(ParseAddressList(c.text), c.expected) << c.text;
}

TEST(MailMessage, MailboxesQuoteTheirNames) {
    EXPECT_EQ(FormatMailbox({"", "a@example.com"}), "a@example.com");
    EXPECT_EQ(FormatMailbox({"Doe, John", "john@example.com"}), "\"Doe, John\" <john@example.com>");
    EXPECT_EQ(FormatMailbox({"Say \"hi\" \\o/", "hi@example.com"}), "\"Say \\\"hi\\\" \\\\o/\" <hi@example.com>");
}

TEST(MailMessage, SubjectForms) {
    EXPECT_EQ(MailSubject("", "Quorvel", "", 7), "Quorvel Backup Log - TASK #7");
    EXPECT_EQ(MailSubject("", "Quorvel", " ERROR", 7), "Quorvel ERROR Backup Log - TASK #7");
    EXPECT_EQ(MailSubject("Nightly", "Quorvel", "", 7), "Nightly");
    EXPECT_EQ(MailSubject("Nightly", "Quorvel", " ERROR", 12), "Nightly ERROR");
}

TEST(MailMessage, HtmlBodyHasOneEscapedLinePerLogLine) {
    EXPECT_EQ(HtmlBody(""), "");
    EXPECT_EQ(HtmlBody("one\n"), "one<br>");
    EXPECT_EQ(HtmlBody("one\r\ntwo\nthree"), "one<br>\r\ntwo<br>\r\nthree<br>");
    EXPECT_EQ(HtmlBody("a\n\nb\n"), "a<br>\r\n<br>\r\nb<br>");
    EXPECT_EQ(HtmlBody("<script>&amp;</script>\n"), "&lt;script&gt;&amp;amp;&lt;/script&gt;<br>");
}

TEST(MailMessage, ControlCharactersAreRemoved) {
    EXPECT_EQ(RemoveControlChars("Nightly\r\nBcc: x@example.com\t\x7f\x01!"), "NightlyBcc: x@example.com!");
    EXPECT_EQ(RemoveControlChars("Zálohy ✓"), "Zálohy ✓");
}

class MailDateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        m_tz = tz ? tz : "";
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(MailDateTest, DateHeaderIsRfc5322LocalTimeWithOffset) {
    const TimePoint t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours(1) +
                        std::chrono::minutes(10) + std::chrono::seconds(5);
    useZone("UTC0");
    EXPECT_EQ(MailDate(t), "Sun, 13 Dec 2026 01:10:05 +0000");
    useZone("CET-1"); // POSIX zone rules: no time-zone database needed
    EXPECT_EQ(MailDate(t), "Sun, 13 Dec 2026 02:10:05 +0100");
    useZone("NST3:30");
    EXPECT_EQ(MailDate(t), "Sat, 12 Dec 2026 21:40:05 -0330");
}

TEST(MailMessage, MessageIdsAreUniqueInTheSenderDomain) {
    const std::string a = MakeMessageId("backup@db.example.com");
    const std::string b = MakeMessageId("backup@db.example.com");
    EXPECT_TRUE(std::regex_match(a, std::regex("<[0-9a-f]{32}@db\\.example\\.com>"))) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(MakeMessageId(""), std::regex("<[0-9a-f]{32}@localhost>")));
    EXPECT_TRUE(std::regex_match(MakeMessageId("x@ev>il .com"), std::regex("<[0-9a-f]{32}@evil\\.com>")));
}

} // namespace
