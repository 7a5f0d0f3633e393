#pragma once

#include "SystemError.h"

#include "platform/Status.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

// Where the service program meets systemd. Programs use the defaults; a test build gives folders of its own.
struct SystemdSetup {
    std::string unitFolder = "/etc/systemd/system";
    // Present while systemd is the running service manager (what sd_booted(3) tests).
    std::string runtimeFolder = "/run/systemd/system";
    std::string systemctl = "/usr/bin/systemctl";
};

// systemctl started in the background, for a stop that is watched while it happens.
class SystemctlJob {
public:
    SystemctlJob() = default;
    ~SystemctlJob();
    SystemctlJob(SystemctlJob&& other) noexcept;
    SystemctlJob& operator=(SystemctlJob&&) = delete;

    bool started() const { return m_pid > 0; }
    // Waits until the job has ended or the time has passed; true when it has ended.
    bool waitFor(std::chrono::milliseconds time);
    int exitStatus() const { return m_exitStatus; }

private:
    friend class SystemdServiceManager;
    pid_t m_pid = -1;
    int m_exitStatus = -1;
};

// One unit of systemd, installed as a unit file and controlled through systemctl. Failures carry the system's
// error text (strerror) or, when systemctl itself failed, its message.
class SystemdServiceManager {
public:
    SystemdServiceManager(SystemdSetup setup, std::string unitName);

    const std::string& unitPath() const { return m_unitPath; }

    // Succeeds when systemd is the running service manager.
    Status open() const;
    // Succeeds when the unit file exists.
    Status openUnit() const;
    // Writes the unit file (never over an existing one), reloads systemd and enables the unit. On a failure
    // after the file was written, the file is removed again.
    Status createUnit(const std::string& text);
    // Disables the unit, deletes its file and reloads systemd.
    Status deleteUnit();

    // True when systemd reports the unit active (running).
    bool isActive() const;
    // Starts "systemctl stop" of the unit in the background.
    SystemctlJob startStop() const;
    // The unit's ActiveState ("active", "deactivating", "inactive", "failed", ...); nothing when it cannot be
    // queried.
    std::optional<std::string> activeState() const;

private:
    Status systemctl(std::initializer_list<std::string> arguments, std::string* output = nullptr) const;

    SystemdSetup m_setup;
    std::string m_unitName;
    std::string m_unitPath;
};

// True when the program was started by systemd as a notify service (NOTIFY_SOCKET is set).
bool StartedByServiceManager();
// Sends one state report ("READY=1", "STOPPING=1", "EXTEND_TIMEOUT_USEC=...", "STATUS=...") to systemd.
// Returns whether it was delivered.
bool NotifyServiceManager(const std::string& state);
