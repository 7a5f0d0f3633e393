#include "ServiceSetup.h"

#include "core/ProgramFolder.h"
#include "platform/SystemLog.h"
#include "service/UnitTemplate.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// RunRegistry::terminateAll waits this long for ended programs before it kills them.
constexpr auto RunEndGrace = 5s;

// Replaces every placeholder once, left to right; replacements are never searched again.
std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

} // namespace

#ifdef QUORVEL_SERVICE_TEST_BUILD

StopBounds ServiceStopBounds() {
    return {2s, 10s};
}
SystemdSetup ServiceSystemdSetup() {
    return {programFile("units"), programFile("systemd-running"), programFile("systemctl")};
}
std::string ServiceLogSocket() {
    return programFile("log.sock");
}

#else

StopBounds ServiceStopBounds() {
    return {30s, 10s};
}
SystemdSetup ServiceSystemdSetup() {
    return {};
}
std::string ServiceLogSocket() {
    return SystemLogSocket;
}

#endif

int ServiceTimeoutStopSeconds() {
    const StopBounds bounds = ServiceStopBounds();
    const auto total = bounds.grace + RunEndGrace + bounds.cleanup + 15s;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(total).count());
}

std::string UnitExecStart(const std::string& executablePath) {
    std::string escaped;
    for (const char c : executablePath) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        else if (c == '%' || c == '$')
            escaped += c;
        escaped += c;
    }
    const bool blank =
        std::any_of(executablePath.begin(), executablePath.end(), [](char c) { return c == ' ' || c == '\t'; });
    return blank ? "\"" + escaped + "\"" : escaped;
}

std::string ServiceUnitText(const std::string& executablePath) {
    if (std::any_of(executablePath.begin(), executablePath.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return {};
    const std::string text =
        fillPlaceholder(UnitTemplate, "@TIMEOUT_STOP_SEC@", std::to_string(ServiceTimeoutStopSeconds()));
    return fillPlaceholder(text, "@EXEC_START@", UnitExecStart(executablePath));
}

void LogServiceError(const std::string& message, int number) {
    WriteSystemLogError(ServiceLogIdentifier, "Quorsvc error: " + std::to_string(number) + ": " + message,
                        ServiceLogSocket());
}
