// Recipient list of the log e-mail: any text gives mailboxes without control characters (nothing can end a
// header line or an SMTP command early), formatted mailboxes that stay one header field (folded only by CRLF and a
// blank, as encoded words are), no empty address, no entry beyond the separators, and a single plain address
// keeps every character.
#include "FuzzCheck.h"

#include "engine/net/MailMessage.h"

#include <algorithm>
#include <string>

namespace {

bool hasControlChar(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// One header field, possibly folded: a line break only as CRLF followed by a blank (a folded line), and no
// other control character.
bool oneHeaderField(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 2 < text.size() && text[i + 1] == '\n' && (text[i + 2] == ' ' || text[i + 2] == '\t'))
            ++i;
        else if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool trimmed(const std::string& text) {
    return text.empty() || (!isBlank(text.front()) && !isBlank(text.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(InputText(data, size));
    const std::vector<MailAddress> list = ParseAddressList(text);

    const auto separators = std::count_if(text.begin(), text.end(), [](char c) { return c == ',' || c == ';'; });
    Require(list.size() <= static_cast<size_t>(separators) + 1, "no more entries than the separators allow");
    for (const MailAddress& mailbox : list) {
        Require(!mailbox.address.empty(), "empty entries are skipped");
        Require(trimmed(mailbox.address) && trimmed(mailbox.name), "names and addresses carry no outer blanks");
        Require(!hasControlChar(mailbox.address) && !hasControlChar(mailbox.name), "no control character is kept");
        Require(oneHeaderField(FormatMailbox(mailbox)), "a formatted mailbox is one header field");
    }

    // One address without any list syntax is taken whole (control characters and outer blanks removed).
    if (text.find_first_of(",;\"()<>\\") == std::string::npos) {
        std::string clean = RemoveControlChars(text);
        const auto first = clean.find_first_not_of(" \t");
        clean =
            first == std::string::npos ? std::string() : clean.substr(first, clean.find_last_not_of(" \t") - first + 1);
        Require(clean.empty() ? list.empty()
                              : list.size() == 1 && list.front().address == clean && list.front().name.empty(),
                "a plain address is kept whole");
    }
    return 0;
}
