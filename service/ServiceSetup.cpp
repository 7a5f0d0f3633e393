#include "ServiceSetup.h"

using namespace std::chrono_literals;

namespace {

// Runner::stopAll waits this long for ended programs before it kills them.
constexpr auto RunEndGrace = 5s;

} // namespace

int ServiceTimeoutStopSeconds(const StopBounds& bounds) {
    const auto total = bounds.grace + RunEndGrace + bounds.cleanup + 15s;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(total).count());
}

void LogServiceError(const ServiceSetup& setup, const std::string& message, int number) {
    WriteSystemLogError(ServiceLogIdentifier, "Quorsvc error: " + std::to_string(number) + ": " + message,
                        setup.logSocket);
}
