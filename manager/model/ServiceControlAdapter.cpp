#include "ServiceControlAdapter.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <memory>

#include <cerrno>
#include <sys/stat.h>

namespace quorman {
namespace {

class SystemdControl : public ServiceControl {
public:
    explicit SystemdControl(const SystemdSetup& setup) : m_setup(setup), m_platform(setup) {}

    bool available() const override { return m_platform.available(); }

    bool openFailed() const override {
        struct stat info {};
        return ::stat(m_platform.unitPath().c_str(), &info) != 0 && errno != ENOENT;
    }

    std::optional<ServiceState> query() const override {
        // A unit file that cannot be looked at is not the same as no unit: the caller tells them apart.
        if (openFailed())
            return std::nullopt;
        Result<ServiceState> state = m_platform.query();
        if (!state)
            return std::nullopt;
        return *state;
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
        m_job->start(QString::fromStdString(m_setup.systemctl),
                     {QString::fromLatin1(verb), QString::fromStdString(m_setup.unitName)});
        if (!m_job->waitForStarted(10'000))
            return Status::failure(m_job->errorString().toStdString());
        return Status::success();
    }

    SystemdSetup m_setup;
    SystemdServiceControl m_platform;
    std::unique_ptr<QProcess> m_job;
};

} // namespace

std::optional<ServiceState> WaitWhilePending(ServiceControl& service, ServiceState pending,
                                             std::chrono::milliseconds interval, std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    std::optional<ServiceState> state;
    do {
        QEventLoop loop;
        QTimer::singleShot(interval, &loop, &QEventLoop::quit);
        loop.exec();
        state = service.query();
        if (!state)
            break;
    } while ((state == pending || service.working()) && !deadline.hasExpired());
    service.abandon();
    return state;
}

std::unique_ptr<ServiceControl> MakeServiceControl(const SystemdSetup& setup) {
    return std::make_unique<SystemdControl>(setup);
}

} // namespace quorman
