/*
 * waitUntil arms a non-blocking CLOCK_REALTIME timerfd at the absolute moment and polls it
 * together with the wake descriptor. When the timer cannot serve, waitUntil hands over to
 * pollUntil, which turns the remaining system-clock time into a steady-clock deadline. That
 * happens when no timer exists, the moment is at or before the epoch, settime is refused, or poll
 * fails with anything but EINTR. The one timer is re-armed on every call.
 */
#include "MinuteTimer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

} // namespace

MinuteTimer::MinuteTimer() : m_timer(::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {}

MinuteTimer::Wake MinuteTimer::waitUntil(TimePoint moment, int wakeFd) {
    // The system clock's time points count from the epoch of CLOCK_REALTIME.
    const auto sinceEpoch = duration_cast<nanoseconds>(moment.time_since_epoch()).count();
    itimerspec at{};
    // For example, 90.5 s after the epoch gives tv_sec 90 and tv_nsec 500000000.
    at.it_value.tv_sec = static_cast<time_t>(sinceEpoch / 1'000'000'000);
    at.it_value.tv_nsec = static_cast<long>(sinceEpoch % 1'000'000'000);
    if (!m_timer || sinceEpoch <= 0 ||
        ::timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) != 0)
        return pollUntil(moment, wakeFd);
    for (;;) {
        pollfd wake[2] = {{wakeFd, POLLIN, 0}, {m_timer.get(), POLLIN, 0}};
        if (::poll(wake, 2, -1) < 0 && errno != EINTR)
            return pollUntil(moment, wakeFd);
        // The wake descriptor is checked first, so Readable wins when both are ready.
        if ((wake[0].revents & POLLIN) != 0)
            return Wake::Readable;
        if ((wake[1].revents & POLLIN) != 0) {
            // Expired, or ECANCELED: the clock was set. Either way the timer is read empty for the next wait.
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_timer.get(), &expirations, sizeof expirations);
            return Wake::Moment;
        }
    }
}

MinuteTimer::Wake MinuteTimer::pollUntil(TimePoint moment, int wakeFd) {
    // The gap is measured once, so a later change of the system clock does not move this deadline.
    const auto deadline = steady_clock::now() + (moment - system_clock::now());
    for (;;) {
        // Rounding up keeps the wait from ending early: 0.3 ms left becomes 1 ms, not 0.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return readable(wakeFd) ? Wake::Readable : Wake::Moment;
        pollfd wake{wakeFd, POLLIN, 0};
        // Each poll waits at most 60 s; the loop then computes again what is left.
        if (::poll(&wake, 1, static_cast<int>(std::min<long long>(left, 60'000))) > 0 && (wake.revents & POLLIN) != 0)
            return Wake::Readable;
    }
}
