/*
 * Detects a notify-service start by a non-empty NOTIFY_SOCKET and sends state reports through
 * sd_notify.
 */
#include "ServiceManager.h"

#include <cstdlib>
#include <systemd/sd-daemon.h>

bool StartedByServiceManager() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

bool NotifyServiceManager(const std::string& state) {
    return sd_notify(0, state.c_str()) > 0;
}
