/*
 * Unit-tests the MailMessage helpers that build a message, without any network. Covered are
 * address list parsing, mailbox formatting, RFC 2047 encoded words for header text, subject forms,
 * the HTML body, control character removal, the Date header and Message-IDs. Most tests call one
 * helper with fixed inputs and compare the exact output. The encoding test instead round-trips
 * long mixed texts and checks line and word limits, and the Message-ID test checks shape and
 * uniqueness. MailDateTest sets TZ per check and restores the earlier value in TearDown.
 */
#include "engine/net/MailMessage.h"
#include "core/Scrambler.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>

namespace {

struct AddressCase {
    std::string text;
    std::vector<MailAddress> expected;
};

// A parenthesised comment becomes the display name when there is no quoted name. Empty entries
// from stray separators are dropped, an empty text gives no address, and CR LF inside an address
// is removed, joining the injected text onto that address.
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
    // Inside the quoted name, both the double quote and the backslash get a backslash put before
    // them.
    EXPECT_EQ(FormatMailbox({"Say \"hi\" \\o/", "hi@example.com"}), "\"Say \\\"hi\\\" \\\\o/\" <hi@example.com>");
}

TEST(MailMessage, NamesThatAreNotAsciiBecomeEncodedWords) {
    EXPECT_EQ(FormatMailbox({"Zálohy", "a@example.com"}), "=?UTF-8?B?WsOhbG9oeQ==?= <a@example.com>");
    // A name that is not ASCII is encoded whole, its quotes included, instead of being quoted.
    EXPECT_EQ(FormatMailbox({"Záloha \"x\"", "a@example.com"}), "=?UTF-8?B?WsOhbG9oYSAieCI=?= <a@example.com>");
    // The second argument is the room already used on the line. After 50 characters the
    // 24-character word still fits within 76, but adding the address would not, so the address
    // moves to a folded line.
    EXPECT_EQ(FormatMailbox({"Zálohy", "a@example.com"}, 50), "=?UTF-8?B?WsOhbG9oeQ==?=\r\n <a@example.com>");
}

// Splits a header value into its lines (at CRLF).
std::vector<std::string> headerLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t crlf; (crlf = text.find("\r\n", at)) != std::string::npos; at = crlf + 2)
        lines.push_back(text.substr(at, crlf - at));
    // The text after the last CRLF is added even when empty, so a text without CRLF gives one
    // line.
    lines.push_back(text.substr(at));
    return lines;
}

// Plain ASCII passes unchanged; other text becomes UTF-8 base64 encoded words.
TEST(MailMessage, HeaderTextEncoding) {
    EXPECT_EQ(EncodeHeaderText(""), "");
    EXPECT_EQ(EncodeHeaderText("Nightly backup #7 (ok)"), "Nightly backup #7 (ok)");
    // With 9 characters already used, the whole text still fits in one word.
    EXPECT_EQ(EncodeHeaderText("Zálohy ✓", 9), "=?UTF-8?B?WsOhbG9oeSDinJM=?=");
    EXPECT_EQ(EncodeHeaderText("=?x?="), "=?UTF-8?B?PT94Pz0=?="); // looks like an encoded word: encoded
    // Too little room left on the first line: the words begin on a folded line.
    EXPECT_EQ(EncodeHeaderText("é", 70), "\r\n =?UTF-8?B?w6k=?=");

    // Long texts of characters of 1 to 4 bytes, at every offset against the word boundaries.
    const std::string pieces[] = {"a", "é", "✓", "😀"};
    // used is the room taken on the first line. shift prefixes 0 to 3 x's so multibyte characters
    // meet word boundaries at different byte offsets, and (i*7+shift)%4 varies the order of the 1-
    // to 4-byte pieces.
    for (size_t used : {0, 9, 40}) {
        for (int shift = 0; shift < 4; ++shift) {
            std::string text(static_cast<size_t>(shift), 'x');
            for (int i = 0; i < 60; ++i)
                text += pieces[(i * 7 + shift) % 4];
            const std::string encoded = EncodeHeaderText(text, used);
            std::string decoded;
            const std::vector<std::string> lines = headerLines(encoded);
            for (size_t i = 0; i < lines.size(); ++i) {
                // Each continuation line starts with one folding space, which is not part of the
                // word.
                const std::string word = i == 0 ? lines[i] : lines[i].substr(1);
                ASSERT_TRUE(i == 0 || lines[i].starts_with(" ")) << encoded;
                // A word is at most 75 characters, and a line, counting what the first line
                // already used, at most 76.
                EXPECT_LE(word.size(), 75u) << word;
                EXPECT_LE((i == 0 ? used : 0) + lines[i].size(), 76u) << lines[i];
                ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
                // Drops the 10-character =?UTF-8?B? prefix and the 2-character ?= suffix before
                // decoding.
                const std::string bytes = Base64Decode(word.substr(10, word.size() - 12));
                ASSERT_FALSE(bytes.empty()) << word;
                // Whole characters: no word begins with a continuation byte.
                EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80) << "used " << used << " word " << i;
                decoded += bytes;
            }
            // Sixty pieces of up to 4 bytes cannot fit in two words, so at least three lines are
            // expected.
            EXPECT_GT(lines.size(), 2u);
            EXPECT_EQ(decoded, text) << "used " << used << " shift " << shift;
        }
    }
}

// A custom subject replaces the generated one and gets the tag appended. Otherwise the tag goes
// after the program name, and the task number ends the subject.
TEST(MailMessage, SubjectForms) {
    EXPECT_EQ(MailSubject("", "Quorvel", "", 7), "Quorvel Backup Log - TASK #7");
    EXPECT_EQ(MailSubject("", "Quorvel", " ERROR", 7), "Quorvel ERROR Backup Log - TASK #7");
    EXPECT_EQ(MailSubject("Nightly", "Quorvel", "", 7), "Nightly");
    EXPECT_EQ(MailSubject("Nightly", "Quorvel", " ERROR", 12), "Nightly ERROR");
}

// Each line, whether it ends in LF, CRLF or nothing, becomes its escaped text plus <br>, joined by
// CRLF with none after the last. An empty log gives an empty body, and an ampersand is escaped
// even where it already begins an entity.
TEST(MailMessage, HtmlBodyHasOneEscapedLinePerLogLine) {
    EXPECT_EQ(HtmlBody(""), "");
    EXPECT_EQ(HtmlBody("one\n"), "one<br>");
    EXPECT_EQ(HtmlBody("one\r\ntwo\nthree"), "one<br>\r\ntwo<br>\r\nthree<br>");
    EXPECT_EQ(HtmlBody("a\n\nb\n"), "a<br>\r\n<br>\r\nb<br>");
    EXPECT_EQ(HtmlBody("<script>&amp;</script>\n"), "&lt;script&gt;&amp;amp;&lt;/script&gt;<br>");
}

TEST(MailMessage, ControlCharactersAreRemoved) {
    // Tab, DEL and other control bytes go too, not only CR and LF; bytes above 0x7F stay, so UTF-8
    // text survives.
    EXPECT_EQ(RemoveControlChars("Nightly\r\nBcc: x@example.com\t\x7f\x01!"), "NightlyBcc: x@example.com!");
    EXPECT_EQ(RemoveControlChars("Zálohy ✓"), "Zálohy ✓");
}

class MailDateTest : public ::testing::Test {
protected:
    // Records whether TZ was set at all, so TearDown can unset it instead of setting it to an
    // empty value.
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
        // tzset makes the C library reread TZ after it changes.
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
    // The instant is 01:10:05 UTC on 13 Dec 2026. NST3:30 is 3 h 30 min behind, which moves the
    // local time back to Saturday the 12th at 21:40:05 with offset -0330.
    const TimePoint t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours(1) +
                        std::chrono::minutes(10) + std::chrono::seconds(5);
    useZone("UTC0");
    EXPECT_EQ(MailDate(t), "Sun, 13 Dec 2026 01:10:05 +0000");
    useZone("CET-1"); // POSIX zone rules: no time-zone database needed
    EXPECT_EQ(MailDate(t), "Sun, 13 Dec 2026 02:10:05 +0100");
    useZone("NST3:30");
    EXPECT_EQ(MailDate(t), "Sat, 12 Dec 2026 21:40:05 -0330");
}

// The domain comes from after the @. An empty address gives localhost, and characters that can't
// stand in a domain, like > and space, are dropped: x@ev>il .com gives evil.com.
TEST(MailMessage, MessageIdsAreUniqueInTheSenderDomain) {
    const std::string a = MakeMessageId("backup@db.example.com");
    const std::string b = MakeMessageId("backup@db.example.com");
    EXPECT_TRUE(std::regex_match(a, std::regex("<[0-9a-f]{32}@db\\.example\\.com>"))) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(MakeMessageId(""), std::regex("<[0-9a-f]{32}@localhost>")));
    EXPECT_TRUE(std::regex_match(MakeMessageId("x@ev>il .com"), std::regex("<[0-9a-f]{32}@evil\\.com>")));
}

} // namespace
