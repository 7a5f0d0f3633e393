/*
 * Turns a host key fingerprint, typed either in the form ssh-keygen -lf prints or as bare Base64,
 * into that printed form, or gives nothing.
 */
#include "FtpSecurity.h"

#include <cctype>

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<std::string> NormalizedHostKey(const std::string& text) {
    std::string key = trimmed(text);
    if (key.rfind(FingerprintPrefix, 0) == 0)
        key.erase(0, FingerprintPrefix.size());
    // Padding goes before the length check, so the 43 characters pass with or without a trailing
    // '='; 44 data characters without '=' fail.
    while (!key.empty() && key.back() == '=')
        key.pop_back();
    // 32 bytes of SHA-256 in Base64 without padding.
    if (key.size() != 43)
        return std::nullopt;
    for (unsigned char c : key) {
        if (!std::isalnum(c) && c != '+' && c != '/')
            return std::nullopt;
    }
    return std::string(FingerprintPrefix) + key;
}
