#include "ServiceControlAdapter.h"

#include <QProcess>
#include <QStringList>

#include <memory>

#include <cerrno>
#include <sys/stat.h>

namespace quorman {
namespace {

const char* const UnitName = "quorsvc.service";

class SystemdServiceControl : public ServiceControl {
public:
    explicit SystemdServiceControl(const SystemdSetup& setup) : m_setup(setup), m_manager(setup, UnitName) {}

    bool available() const override { return m_manager.open().ok(); }

    bool openFailed() const override {
        struct stat info {};
        return ::stat(m_manager.unitPath().c_str(), &info) != 0 && errno != ENOENT;
    }

    std::optional<ServiceState> query() const override {
        struct stat info {};
        if (::stat(m_manager.unitPath().c_str(), &info) != 0)
            return errno == ENOENT ? std::optional(ServiceState::NotInstalled) : std::nullopt;
        const std::optional<std::string> state = m_manager.activeState();
        if (!state)
            return std::nullopt;
        if (*state == "active" || *state == "reloading")
            return ServiceState::Running;
        if (*state == "activating")
            return ServiceState::StartPending;
        if (*state == "deactivating")
            return ServiceState::StopPending;
        return ServiceState::Stopped;
    }

    Status start() override { return control("start"); }
    Status stop() override { return control("stop"); }

    bool working() override { return m_job && m_job->state() != QProcess::NotRunning; }

    void abandon() override {
        if (working()) {
            m_job->kill();
            m_job->waitForFinished(5'000);
        }
    }

private:
    // systemctl waits until systemd has carried the job out (or refused it); it runs beside the window, which
    // polls the state meanwhile. Authorisation is left to systemctl, which asks polkit when needed.
    Status control(const char* verb) {
        abandon();
        m_job = std::make_unique<QProcess>();
        m_job->setProcessChannelMode(QProcess::MergedChannels);
        m_job->start(QString::fromStdString(m_setup.systemctl), {QString::fromLatin1(verb), QString::fromLatin1(UnitName)});
        if (!m_job->waitForStarted(10'000))
            return Status::failure(m_job->errorString().toStdString());
        return Status::success();
    }

    SystemdSetup m_setup;
    SystemdServiceManager m_manager;
    std::unique_ptr<QProcess> m_job;
};

} // namespace

std::unique_ptr<ServiceControl> MakeServiceControl(const SystemdSetup& setup) {
    return std::make_unique<SystemdServiceControl>(setup);
}

} // namespace quorman
