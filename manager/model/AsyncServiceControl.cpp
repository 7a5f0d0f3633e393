#include "AsyncServiceControl.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <tuple>
#include <utility>

#include <cerrno>
#include <sys/stat.h>

namespace quorman {
namespace {

class SystemdControl : public AsyncServiceControl {
public:
    explicit SystemdControl(const SystemdSetup& setup) : m_setup(setup), m_platform(setup) {
        // The watcher lives in the window's thread: the end of a request reaches it as a queued signal. An end of
        // a request given up meanwhile is not the current future's and changes nothing.
        QObject::connect(&m_request, &QFutureWatcher<void>::finished, &m_request, [this] {
            if (m_request.future().isFinished())
                m_working = false;
        });
    }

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

    Status start() override { return request(&SystemdServiceControl::start); }
    Status stop() override { return request(&SystemdServiceControl::stop); }

    bool working() override { return m_working; }

    // The request goes on (the platform's bound ends a systemctl that hangs); only its end is no longer awaited.
    void abandon() override { m_working = false; }

private:
    // The platform's start or stop runs on a thread of Qt's pool with a service control of its own: the window
    // polls the state meanwhile, and systemctl waits for systemd to carry the job out (or refuse it) without
    // holding the window. Authorisation is left to systemctl, which asks polkit when needed. How the request
    // ended shows in the state the window reads next.
    Status request(Status (SystemdServiceControl::*verb)()) {
        abandon();
        m_working = true;
        m_request.setFuture(QtConcurrent::run([setup = m_setup, verb] {
            SystemdServiceControl control(setup);
            std::ignore = (control.*verb)();
        }));
        return Status::success();
    }

    SystemdSetup m_setup;
    SystemdServiceControl m_platform;
    QFutureWatcher<void> m_request;
    bool m_working = false;
};

} // namespace

PendingWatch::PendingWatch(AsyncServiceControl& service) : m_service(service) {
    m_timer.setInterval(std::chrono::milliseconds(1000));
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
}

void PendingWatch::setPolling(std::chrono::milliseconds interval, std::chrono::milliseconds bound) {
    m_timer.setInterval(interval);
    m_bound = bound;
}

void PendingWatch::watch(ServiceState pending, Ended ended) {
    m_pending = pending;
    m_ended = std::move(ended);
    m_deadline = QDeadlineTimer(m_bound);
    m_timer.start();
}

void PendingWatch::poll() {
    const std::optional<ServiceState> state = m_service.query();
    if (state && (state == m_pending || m_service.working()) && !m_deadline.hasExpired())
        return;
    m_timer.stop();
    m_service.abandon();
    // The hand-over may begin the next watch.
    Ended ended = std::exchange(m_ended, nullptr);
    if (ended)
        ended(state);
}

std::unique_ptr<AsyncServiceControl> MakeAsyncServiceControl(const SystemdSetup& setup) {
    return std::make_unique<SystemdControl>(setup);
}

} // namespace quorman
