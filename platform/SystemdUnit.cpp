#include "SystemdUnit.h"

#include "platform/UnitTemplate.h"

#include <algorithm>

namespace {

// Replaces every placeholder once, left to right; replacements are never searched again.
std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing above U+10FFFF.
bool isUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        size_t length = 0;
        unsigned int low = 0x80;
        unsigned int high = 0xbf;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            return false;
        }
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf)
                return false;
        i += length;
    }
    return true;
}

// Why systemd cannot take path as a program path; empty when it can.
std::string refusal(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return "it is not an absolute path";
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "it holds a control character";
    if (path.find_first_of("\"'\\") != std::string::npos)
        return "systemd refuses quotes, apostrophes and backslashes in a program path";
    if (path.find('$') != std::string::npos)
        return "systemd may read a dollar sign as a variable";
    if (!isUtf8(path))
        return "systemd takes only UTF-8 text in a unit file";
    return {};
}

} // namespace

Result<std::string> SystemdExecStart(const std::string& executablePath) {
    if (const std::string reason = refusal(executablePath); !reason.empty())
        return Result<std::string>::failure("The program's path cannot stand in a unit file (" + reason +
                                            "): " + executablePath);
    std::string escaped;
    for (const char c : executablePath) {
        if (c == '%')
            escaped += '%'; // "%%" is a literal "%"; a single one starts a specifier
        escaped += c;
    }
    const bool blank = executablePath.find(' ') != std::string::npos;
    return blank ? "\"" + escaped + "\"" : escaped;
}

Result<std::string> SystemdUnitText(const std::string& executablePath, int timeoutStopSeconds) {
    Result<std::string> execStart = SystemdExecStart(executablePath);
    if (!execStart)
        return execStart;
    const std::string text = fillPlaceholder(UnitTemplate, "@TIMEOUT_STOP_SEC@", std::to_string(timeoutStopSeconds));
    return fillPlaceholder(text, "@EXEC_START@", *execStart);
}
