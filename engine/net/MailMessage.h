#pragma once

#include "core/Clock.h"

#include <string>
#include <vector>

// Pieces of a log e-mail that do not depend on the SMTP connection.

// One mailbox of an address list: the display name (may be empty) and the address itself.
struct MailAddress {
    std::string name;
    std::string address;

    bool operator==(const MailAddress&) const = default;
};

// Character set and content type of the message text: the log's bytes pass through unchanged, and on this
// system they are UTF-8.
inline constexpr const char* MailCharset = "utf-8";
inline constexpr const char* MailContentType = "text/html; charset=\"utf-8\"";

// A header text as it may stand in a header line (RFC 2047). Printable ASCII comes back unchanged; any other text
// becomes "=?UTF-8?B?...?=" encoded words, each at most 75 characters and never splitting a UTF-8 character,
// separated by CRLF and a blank (a folded line), so that no line is longer than 76 characters. used: the
// characters already on the first line (9 for "Subject: ").
std::string EncodeHeaderText(const std::string& text, size_t used = 0);

// Removes every control character (below 0x20 and DEL), so that no value can end a header line or an
// SMTP command early.
std::string RemoveControlChars(const std::string& text);

// Reads an address list whose entries are separated by commas or semicolons. Display names may be
// quoted ("Doe, John" <john@example.com>) and comments in parentheses are allowed; separators inside
// quotes, comments and angle brackets do not split. Empty entries are skipped.
std::vector<MailAddress> ParseAddressList(const std::string& text);

// The mailbox as a header shows it: "name" <address>, or the address alone without a name. A name that is not
// printable ASCII is given as encoded words (EncodeHeaderText, used as there) instead of a quoted text; the
// address then follows on the same line when it fits in 76 characters, else on a folded line.
std::string FormatMailbox(const MailAddress& mailbox, size_t used = 0);

// Subject of a log e-mail: the task's subject text followed by the tag, or, without subject text, the
// product name, the tag, " Backup Log - TASK #" and the task number.
std::string MailSubject(const std::string& emailSubject, const std::string& title, const std::string& tag,
                        int taskNumber);

// Replaces &, < and > by their HTML entities.
std::string EscapeHtml(const std::string& text);

// The HTML body of a log: every line of the log escaped and followed by "<br>", lines joined by CRLF.
// A line may end in LF or in CRLF; a last line without a line end counts too.
std::string HtmlBody(const std::string& logText);

// Date and time in the form of an RFC 5322 Date: header, in local time with its offset
// ("Sun, 13 Dec 2026 02:10:00 +0100").
std::string MailDate(TimePoint t);

// A unique Message-ID value (RFC 5322, section 3.6.4) in the domain of the sender address.
std::string MakeMessageId(const std::string& senderAddress);
