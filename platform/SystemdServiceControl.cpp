/*
 * Controls the service as a systemd unit by running systemctl as a bounded child process and by
 * reading unit files directly. Every systemctl call goes through one helper, which adds
 * --no-ask-password unless a prompt is allowed, captures the output, and turns a failed launch, a
 * timeout or a nonzero exit into a Status. install uses the package's unit when its text matches
 * and otherwise writes its own, then reloads and, for automatic start, enables the unit.
 */
#include "ServiceControl.h"

#include "platform/AtomicFile.h"
#include "platform/ReadFile.h"
#include "platform/SystemError.h"
#include "platform/SystemdUnit.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

Status errnoFailure(int error) {
    return Status::failure(SystemErrorText(error));
}

// systemctl's message: its non-empty lines joined by blanks.
std::string messageOf(const std::string& output) {
    std::istringstream lines(output);
    std::string message;
    for (std::string line; std::getline(lines, line);) {
        const size_t end = line.find_last_not_of(" \t\r");
        if (end == std::string::npos)
            continue;
        // Only trailing blanks are cut and blank lines are skipped, so the lines "Failed." and
        // "Unit gone.  " become "Failed. Unit gone.".
        message += (message.empty() ? "" : " ") + line.substr(0, end + 1);
    }
    return message;
}

// systemd's ActiveState of a unit that is known to it.
Result<ServiceState> stateOf(const std::string& activeState) {
    if (activeState == "active" || activeState == "reloading" || activeState == "refreshing")
        return ServiceState::Running;
    if (activeState == "inactive" || activeState == "failed")
        return ServiceState::Stopped;
    if (activeState == "activating")
        return ServiceState::StartPending;
    if (activeState == "deactivating")
        return ServiceState::StopPending;
    return Result<ServiceState>::failure("systemd reports an unknown state of the service: \"" + activeState + "\"");
}

} // namespace

std::unique_ptr<ServiceControl> MakeSystemdServiceControl(SystemdSetup setup) {
    return std::make_unique<SystemdServiceControl>(std::move(setup));
}

SystemdServiceControl::SystemdServiceControl(SystemdSetup setup)
    : m_setup(std::move(setup)), m_unitPath(m_setup.unitFolder + "/" + m_setup.unitName),
      m_packageUnitPath(m_setup.packageUnitFolder + "/" + m_setup.unitName) {}

Status SystemdServiceControl::checkAvailable() const {
    struct stat info {};
    // lstat is used rather than stat, so a symbolic link in place of the runtime folder fails with
    // ENOTDIR instead of counting as a running systemd.
    if (::lstat(m_setup.runtimeFolder.c_str(), &info) != 0)
        return errnoFailure(errno);
    return S_ISDIR(info.st_mode) ? Status::success() : errnoFailure(ENOTDIR);
}

Status SystemdServiceControl::checkUnitFile() const {
    struct stat info {};
    if (::stat(m_unitPath.c_str(), &info) == 0 || ::stat(m_packageUnitPath.c_str(), &info) == 0)
        return Status::success();
    return errnoFailure(errno);
}

Result<ServiceState> SystemdServiceControl::query() const {
    std::string output;
    if (Status shown =
            systemctl({"show", "--property=LoadState", "--property=ActiveState", m_setup.unitName}, false, &output);
        !shown)
        return Result<ServiceState>::failure(shown.error());
    std::string loadState;
    std::string activeState;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The substr offsets are the lengths of the prefixes: 10 for "LoadState=" and 12 for
        // "ActiveState=".
        if (line.starts_with("LoadState="))
            loadState = line.substr(10);
        else if (line.starts_with("ActiveState="))
            activeState = line.substr(12);
    }
    // not-found is checked before the ActiveState, so a unit that systemd does not know is
    // NotInstalled instead of being mapped by stateOf.
    if (loadState == "not-found")
        return ServiceState::NotInstalled;
    return stateOf(activeState);
}

Status SystemdServiceControl::start() {
    return systemctl({"start", m_setup.unitName}, true);
}

Status SystemdServiceControl::stop() {
    // --no-block makes systemctl return once the stop job is queued.
    return systemctl({"--no-block", "stop", m_setup.unitName}, true);
}

Status SystemdServiceControl::writeUnit(const std::string& text, bool& created) const {
    created = false;
    std::string present;
    const int read = ReadWholeFile(m_unitPath, present);
    if (read == 0 && present == text)
        return Status::success();
    // Any read error other than a missing file, such as EACCES, fails before anything is written.
    if (read != 0 && read != ENOENT)
        return Status::failure(m_unitPath + ": " + SystemErrorText(read));
    // A unit of an older version (or edited by hand) is replaced: the service runs with the unit of its program.
    PendingFile file(m_unitPath, 0644);
    int error = file.error();
    if (error == 0)
        error = !WriteAll(file.fd(), text) ? errno : read == ENOENT ? file.commitNew() : file.commit();
    if (error != 0)
        return Status::failure(m_unitPath + ": " + SystemErrorText(error));
    // created is set only on success and only for a file that did not exist, and install relies on
    // this to decide on deletion.
    created = read == ENOENT;
    return Status::success();
}

InstallResult SystemdServiceControl::install(const std::string& executable, bool automaticStart) {
    const Result<std::string> unit = SystemdUnitText(executable, m_setup.timeoutStopSeconds);
    if (!unit)
        return {InstallOutcome::Failed, unit.error()};
    std::string packaged;
    bool created = false;
    // The package's unit is used only when it reads back byte for byte equal to the generated
    // text, while any read failure or difference leads to writing our own unit.
    if (ReadWholeFile(m_packageUnitPath, packaged) != 0 || packaged != *unit) {
        if (Status written = writeUnit(*unit, created); !written)
            return {InstallOutcome::Failed, written.error()};
    }
    Status registered = systemctl({"daemon-reload"});
    // enable runs only after a successful daemon-reload, and only for automaticStart.
    if (registered && automaticStart)
        registered = systemctl({"enable", m_setup.unitName});
    if (registered)
        return {InstallOutcome::Installed, {}};
    // Only a file this call created is deleted, so a replaced older unit stays replaced. The
    // second daemon-reload's result is ignored because the earlier error is the one reported.
    if (created) {
        ::unlink(m_unitPath.c_str());
        std::ignore = systemctl({"daemon-reload"});
    }
    return {InstallOutcome::Failed, m_unitPath + ": " + registered.error()};
}

bool SystemdServiceControl::installedAsIs(const std::string& executable, bool automaticStart) const {
    const Result<std::string> unit = SystemdUnitText(executable, m_setup.timeoutStopSeconds);
    std::string present;
    std::string packaged;
    const bool inPlace = unit && ((ReadWholeFile(m_unitPath, present) == 0 && present == *unit) ||
                                  (ReadWholeFile(m_packageUnitPath, packaged) == 0 && packaged == *unit));
    // "is-enabled --quiet" reports only through its exit status, which systemctl() turns into
    // ok().
    return inPlace && (!automaticStart || systemctl({"is-enabled", "--quiet", m_setup.unitName}).ok());
}

Status SystemdServiceControl::remove() {
    // With no unit file in either folder, remove fails with the stat error before it touches
    // systemd.
    if (Status found = checkUnitFile(); !found)
        return found;
    if (Status disabled = systemctl({"disable", m_setup.unitName}); !disabled)
        return disabled;
    // A missing own unit, as when only the package's exists, is not an error, and the package's
    // file is never deleted.
    if (::unlink(m_unitPath.c_str()) != 0 && errno != ENOENT)
        return errnoFailure(errno);
    return systemctl({"daemon-reload"});
}

BackgroundProcess SystemdServiceControl::startStop() const {
    LaunchRequest launch;
    launch.program = m_setup.systemctl;
    // The first argument repeats the program path as argv[0], and the output is discarded because
    // nothing reads it while the stop runs.
    launch.arguments = {m_setup.systemctl, "--no-ask-password", "stop", m_setup.unitName};
    launch.output = ChildOutput::Discard;
    return BackgroundProcess(launch);
}

Status SystemdServiceControl::systemctl(const std::vector<std::string>& arguments, bool mayAsk,
                                        std::string* output) const {
    LaunchRequest launch;
    launch.program = m_setup.systemctl;
    launch.arguments = {m_setup.systemctl};
    if (!mayAsk)
        launch.arguments.push_back("--no-ask-password");
    launch.arguments.push_back("--no-pager");
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    launch.output = ChildOutput::Capture;
    const BoundedResult result = RunProcessWithin(launch, m_setup.callBound);
    if (!result.started)
        return Status::failure("Cannot start " + m_setup.systemctl + ": " + SystemErrorText(result.error));
    // The bound is rounded up to whole seconds in the message, so 1500 ms reads as 2 seconds.
    if (result.timedOut)
        return Status::failure("systemctl did not finish within " +
                               std::to_string(std::chrono::ceil<std::chrono::seconds>(m_setup.callBound).count()) +
                               " seconds");
    // output is filled even on a nonzero exit, but not when the process failed to start or timed
    // out.
    if (output)
        *output = result.output;
    if (result.exitStatus == 0)
        return Status::success();
    const std::string message = messageOf(result.output);
    return Status::failure(message.empty() ? "systemctl exited with code " + std::to_string(result.exitStatus)
                                           : message);
}
