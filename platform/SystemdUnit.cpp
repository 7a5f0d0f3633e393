/*
 * Turns a program path into systemd's ExecStart form and fills the unit template with it.
 * SystemdUnitText first calls SystemdExecStart, which checks the path with refusal and then
 * escapes it. Only when that succeeds are the two placeholders in UnitTemplate replaced.
 */
#include "SystemdUnit.h"

#include "platform/UnitTemplate.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace {

// Replaces every placeholder once, left to right; replacements are never searched again.
std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value) {
    // The next search starts after the inserted value, so a value that contains the placeholder is
    // not expanded again; "a@X@b" with value "@X@" stops after one replacement.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// Why systemd cannot take path as a program path; empty when it can.
std::string refusal(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return "it is not an absolute path";
    // Bytes below 0x20 and DEL (0x7f) count as control characters.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "it holds a control character";
    if (path.find_first_of("\"'\\") != std::string::npos)
        return "systemd refuses quotes, apostrophes and backslashes in a program path";
    if (path.find('$') != std::string::npos)
        return "systemd may read a dollar sign as a variable";
    // The checks run in order, so a path with several faults reports only the first reason found.
    if (!IsUtf8(path))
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
        // For example, "/opt/100%/run" becomes "/opt/100%%/run".
        if (c == '%')
            escaped += '%'; // "%%" is a literal "%"; a single one starts a specifier
        escaped += c;
    }
    const bool blank = executablePath.find(' ') != std::string::npos;
    // Quotes are added only for a space: "/opt/my app" becomes "\"/opt/my app\"". refusal has
    // already rejected quotes and backslashes, so nothing inside needs more escaping.
    return blank ? "\"" + escaped + "\"" : escaped;
}

Result<std::string> SystemdUnitText(const std::string& executablePath, int timeoutStopSeconds) {
    Result<std::string> execStart = SystemdExecStart(executablePath);
    if (!execStart)
        return execStart;
    // The timeout is filled first, so the program path inserted afterwards is never searched for
    // the timeout placeholder.
    const std::string text = fillPlaceholder(UnitTemplate, "@TIMEOUT_STOP_SEC@", std::to_string(timeoutStopSeconds));
    return fillPlaceholder(text, "@EXEC_START@", *execStart);
}
