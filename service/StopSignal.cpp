#include "StopSignal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// The handler only records the request and wakes the waiting thread through a pipe: both are safe in a handler.
volatile sig_atomic_t g_stopRequested = 0;
volatile sig_atomic_t g_wakeFd = -1; // the write end of the installed StopSignal's pipe
struct sigaction g_previousTerm;
struct sigaction g_previousInt;
struct sigaction g_previousHup;

void onStopSignal(int) {
    const int saved = errno;
    g_stopRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeFd, &byte, 1);
    errno = saved;
}

} // namespace

std::unique_ptr<StopSignal> StopSignal::Install(HangUp hangUp) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    g_stopRequested = 0;
    std::unique_ptr<StopSignal> signal(new StopSignal);
    signal->m_readEnd.reset(ends[0]);
    signal->m_writeEnd.reset(ends[1]);
    g_wakeFd = ends[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction hangUpAction = action;
    if (hangUp == HangUp::Ignore)
        hangUpAction.sa_handler = SIG_IGN;
    if (::sigaction(SIGTERM, &action, &g_previousTerm) != 0)
        return nullptr;
    if (::sigaction(SIGINT, &action, &g_previousInt) != 0) {
        ::sigaction(SIGTERM, &g_previousTerm, nullptr);
        return nullptr;
    }
    if (::sigaction(SIGHUP, &hangUpAction, &g_previousHup) != 0) {
        ::sigaction(SIGTERM, &g_previousTerm, nullptr);
        ::sigaction(SIGINT, &g_previousInt, nullptr);
        return nullptr;
    }
    signal->m_installed = true;
    signal->m_timer.reset(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    return signal;
}

StopSignal::~StopSignal() {
    if (m_installed) {
        ::sigaction(SIGTERM, &g_previousTerm, nullptr);
        ::sigaction(SIGINT, &g_previousInt, nullptr);
        ::sigaction(SIGHUP, &g_previousHup, nullptr);
    }
    g_wakeFd = -1; // the pipe closes once no handler can write to it any more
}

bool StopSignal::waitFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!g_stopRequested) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd wake{m_readEnd.get(), POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    }
    return false;
}

bool StopSignal::waitUntil(TimePoint now, TimePoint deadline) {
    using namespace std::chrono;
    // The system clock's time points count from the epoch of CLOCK_REALTIME.
    const auto sinceEpoch = duration_cast<nanoseconds>(deadline.time_since_epoch());
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(sinceEpoch.count() / 1'000'000'000);
    at.it_value.tv_nsec = static_cast<long>(sinceEpoch.count() % 1'000'000'000);
    if (!m_timer || sinceEpoch.count() <= 0 ||
        ::timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) != 0)
        return Waiter::waitUntil(now, deadline);
    while (!g_stopRequested) {
        pollfd wake[2] = {{m_readEnd.get(), POLLIN, 0}, {m_timer.get(), POLLIN, 0}};
        if (::poll(wake, 2, -1) > 0 && (wake[1].revents & POLLIN) != 0) {
            // Expired, or ECANCELED: the clock was set, and the caller looks at it again.
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_timer.get(), &expirations, sizeof expirations);
            return !g_stopRequested;
        }
    }
    return false;
}

bool StopSignal::stopRequested() const {
    return g_stopRequested != 0;
}
