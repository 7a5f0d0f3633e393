/*
 * Builds the parts of a mail message: address lists, header words, subject, HTML body, date and
 * message id. ParseAddressList strips control characters, splits the text with splitEntries and
 * parses each entry with parseEntry. FormatMailbox and EncodeHeaderText take "used", the columns
 * already taken on the current header line. From it they fold RFC 2047 encoded words and the
 * address so that no line passes 76 columns. HtmlBody escapes the log text line by line, and
 * MailDate and MakeMessageId produce the Date and Message-ID values.
 */
#include "MailMessage.h"

#include "core/Scrambler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

// Trims only blanks and tabs; text made only of them gives an empty string.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits at commas and semicolons that stand outside quotes, comments and angle brackets.
std::vector<std::string> splitEntries(const std::string& text) {
    // Starts with one empty entry, so empty text or ",," gives empty entries; ParseAddressList
    // drops those because they hold no address.
    std::vector<std::string> entries(1);
    bool quoted = false;
    bool angle = false;
    int comment = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& current = entries.back();
        // Inside quotes or a comment, a backslash and the character after it are copied as a pair,
        // so \" does not end the quote; parseEntry reads the escape again later.
        if ((quoted || comment > 0) && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        // The closing quote ends the quoted text and is still appended, like every other character
        // that is kept.
        if (quoted)
            quoted = c != '"';
        else if (comment > 0)
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
        else if (c == '"')
            quoted = true;
        else if (c == '(')
            comment = 1;
        else if (c == '<')
            angle = true;
        else if (c == '>')
            angle = false;
        else if ((c == ',' || c == ';') && !angle) {
            entries.emplace_back();
            continue;
        }
        current += c;
    }
    return entries;
}

// One entry: the display name (quoted or plain words before <...>, else a comment) and the address.
MailAddress parseEntry(const std::string& entry) {
    // phrase collects the display words without quotes, bare the raw text outside angles and
    // comments with quotes and escapes kept, comment the comment text, and inAngle the bracketed
    // address.
    std::string phrase, bare, comment, inAngle;
    bool quoted = false, angle = false, hasAngle = false;
    int depth = 0;
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        const bool escaped = (quoted || depth > 0) && c == '\\' && i + 1 < entry.size();
        const char ch = escaped ? entry[++i] : c;
        if (depth > 0) {
            // An escaped parenthesis leaves the depth as it is; the ')' that closes the outermost
            // comment is not stored.
            depth += escaped ? 0 : ch == '(' ? 1 : ch == ')' ? -1 : 0;
            if (depth > 0)
                comment += ch;
        } else if (quoted) {
            // bare keeps the quotes and escapes, so a quoted local part keeps its form in the
            // address, while phrase gets the unescaped characters.
            bare += escaped ? std::string{'\\', ch} : std::string{ch};
            if (!escaped && ch == '"')
                quoted = false;
            else
                phrase += ch;
        } else if (ch == '(') {
            depth = 1;
        } else if (angle) {
            if (ch == '>')
                angle = false;
            else
                inAngle += ch;
        } else if (ch == '<') {
            angle = hasAngle = true;
        } else {
            quoted = ch == '"';
            phrase += quoted ? "" : std::string{ch};
            bare += ch;
        }
    }
    // With angles, the name comes from the phrase or else from the comment. Without them, the name
    // comes from the comment and the address is bare: "j@x (John)" gives "John" and "j@x".
    if (hasAngle) {
        const std::string name = trim(phrase);
        return {name.empty() ? trim(comment) : name, trim(inAngle)};
    }
    return {trim(comment), trim(bare)};
}

bool printableAscii(const std::string& text) {
    // char may be signed, so bytes from 0x80 up are negative and fail the first test as well.
    for (const char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

} // namespace

std::string EncodeHeaderText(const std::string& text, size_t used) {
    // Text that merely looks like an encoded word is encoded too, so that readers show it as written.
    if (printableAscii(text) && text.find("=?") == std::string::npos)
        return text;
    static constexpr size_t MaxWord = 75;  // RFC 2047, section 2
    static constexpr size_t MaxLine = 76;  // the same, for lines holding encoded words
    static constexpr size_t Overhead = 12; // "=?UTF-8?B?" and "?="
    static constexpr size_t MinWord = 20;  // room for the longest UTF-8 character
    const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    std::string result;
    // For example, used 60 leaves 16 columns, fewer than 20, so the text starts on a folded line.
    if (used + MinWord > MaxLine) { // too little room left on the first line: begin on a folded one
        result = "\r\n ";
        used = 1;
    }
    for (size_t at = 0; at < text.size();) {
        // Room on the line minus the 12 overhead characters, in whole 4-character Base64 groups,
        // times 3 bytes. With used 0 or 1 that is (75 - 12) / 4 * 3 = 45 bytes; with used 56 it is
        // (20 - 12) / 4 * 3 = 6 bytes.
        const size_t maxBytes = (std::min(MaxWord, MaxLine - used) - Overhead) / 4 * 3;
        size_t end = at;
        // Grows the word one whole UTF-8 character at a time, so no character is split between two
        // words.
        while (end < text.size()) {
            size_t next = end + 1;
            while (next < text.size() && continuation(next))
                ++next;
            if (next - at > maxBytes)
                break;
            end = next;
        }
        if (end == at) // a malformed run of continuation bytes longer than a word: cut it anywhere
            end = std::min(text.size(), at + maxBytes);
        // Every word after the first goes on a folded line of its own.
        if (at > 0)
            result += "\r\n ";
        result += "=?UTF-8?B?" + Base64Encode(text.substr(at, end - at)) + "?=";
        at = end;
        used = 1; // the blank that begins a folded line
    }
    return result;
}

std::string RemoveControlChars(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    // The unsigned test keeps bytes from 0x80 up, so UTF-8 text passes; bytes below 0x20 and DEL
    // are removed.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            result += c;
    return result;
}

std::vector<MailAddress> ParseAddressList(const std::string& text) {
    std::vector<MailAddress> result;
    for (const std::string& entry : splitEntries(RemoveControlChars(text))) {
        MailAddress mailbox = parseEntry(entry);
        // Entries without an address, such as a comment alone, are dropped.
        if (!mailbox.address.empty())
            result.push_back(std::move(mailbox));
    }
    return result;
}

std::string FormatMailbox(const MailAddress& mailbox, size_t used) {
    if (mailbox.name.empty())
        return mailbox.address;
    // An encoded word must not stand inside a quoted text (RFC 2047, section 5).
    const std::string encoded = EncodeHeaderText(mailbox.name, used);
    if (encoded != mailbox.name) {
        // The address goes on a folded line of its own when the encoded words' last line has no room for it.
        const size_t lf = encoded.rfind('\n');
        // The column where the encoded text ends: the length after the last line feed, or used
        // plus the whole length when there is no fold.
        const size_t lastLine = lf == std::string::npos ? used + encoded.size() : encoded.size() - lf - 1;
        // 2 for " <" and 1 for ">": with used 10, 30 encoded characters and a 40-character
        // address, the line would reach 83 columns, so the address is folded.
        const bool fold = lastLine + 2 + mailbox.address.size() + 1 > 76;
        return encoded + (fold ? "\r\n <" : " <") + mailbox.address + ">";
    }
    // A quoted string (RFC 5322, section 3.2.4) escapes only the quote and the backslash.
    std::string quoted = "\"";
    for (const char c : mailbox.name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // A name that needs no encoding is always quoted, even when it holds only plain words.
    return quoted + "\" <" + mailbox.address + ">";
}

std::string MailSubject(const std::string& emailSubject, const std::string& title, const std::string& tag,
                        int taskNumber) {
    // The tag is appended in both forms of the subject.
    if (!emailSubject.empty())
        return emailSubject + tag;
    return title + tag + " Backup Log - TASK #" + std::to_string(taskNumber);
}

std::string EscapeHtml(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    // Only &, < and > are replaced; quotes are left as they are.
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string HtmlBody(const std::string& logText) {
    std::string body;
    size_t start = 0;
    // Each line ends in <br>, and lines are joined with CRLF; a trailing line feed adds no empty
    // line, so "a\nb\n" gives "a<br>\r\nb<br>" and empty text gives an empty body.
    while (start < logText.size()) {
        size_t end = logText.find('\n', start);
        if (end == std::string::npos)
            end = logText.size();
        std::string line = logText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        body += (start == 0 ? "" : "\r\n") + EscapeHtml(line) + "<br>";
        start = end + 1;
    }
    return body;
}

std::string MailDate(TimePoint t) {
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm tm = toLocal(t);
    // tm_gmtoff is in seconds east of UTC: -18000 becomes -300 minutes and is printed as "-0500".
    const long offset = tm.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char buffer[64];
    // Fixed English names keep the date independent of the locale, as the Date header needs.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                  absOffset / 60, absOffset % 60);
    return buffer;
}

std::string MakeMessageId(const std::string& senderAddress) {
    // Only letters, digits, dots and hyphens of the sender's domain go into the id.
    std::string domain;
    // The last '@' is used, so an '@' in the local part does not count as the domain.
    const auto at = senderAddress.rfind('@');
    if (at != std::string::npos)
        for (const char c : senderAddress.substr(at + 1))
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')
                domain += c;
    if (domain.empty())
        domain = "localhost";
    std::random_device device;
    char buffer[64];
    // Four values from random_device, each printed as 8 hex digits, give a 32-digit id.
    std::snprintf(buffer, sizeof buffer, "%08x%08x%08x%08x", device(), device(), device(), device());
    return "<" + std::string(buffer) + "@" + domain + ">";
}
