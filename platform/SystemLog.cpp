/*
 * Writes one error record straight to the local syslog datagram socket and builds the RFC 3164
 * header itself from the local time, facility, tag and process id.
 */
#include "SystemLog.h"

#include "platform/UniqueFd.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// RFC 3164 header: "<PRI>Mmm dd hh:mm:ss tag[pid]: ", the form syslog(3) sends over the local socket. The month
// is English whatever the program's LC_TIME, as the protocol wants it.
std::string record(const std::string& identifier, const std::string& message) {
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // %2d pads a one-digit day with a blank, which gives "Mar  5" in the fixed-width form the
    // header uses.
    const int n = std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", months[local.tm_mon], local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec);
    // LOG_DAEMON | LOG_ERR is 24 + 3, so every record starts with "<27>".
    return "<" + std::to_string(LOG_DAEMON | LOG_ERR) + ">" + std::string(stamp, static_cast<size_t>(n)) + " " +
           identifier + "[" + std::to_string(::getpid()) + "]: " + message;
}

} // namespace

bool WriteSystemLogError(const std::string& identifier, const std::string& message, const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, hence >=, and a longer path fails instead of
    // being cut.
    if (socketPath.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return false;
    const std::string text = record(identifier, message);
    // Success means the whole record went out as one datagram, and MSG_NOSIGNAL keeps a failed
    // send from raising SIGPIPE.
    return ::sendto(socket.get(), text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == static_cast<ssize_t>(text.size());
}
