/*
 * Runs the foreground command's tasks on a Runner and waits for them without polling. The
 * constructor blocks SIGINT, SIGTERM and SIGHUP in the calling thread and reads them through a
 * signalfd. Each run's completion callback appends its outcome under the mutex and bumps an
 * eventfd. wait() sleeps on both descriptors until the number of outcomes equals the number of
 * starts, stopping all runs at the first signal. report() is meaningful only after wait().
 */
#include "ForegroundRuns.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    return set;
}

} // namespace

ForegroundRuns::ForegroundRuns() : m_runner([this](int, const RunOutcome& outcome) { finished(outcome); }) {
    sigset_t set = stopSignals();
    // Threads created afterwards inherit this mask, so run threads never take these signals and
    // only the signalfd sees them; the old mask is kept for the destructor.
    pthread_sigmask(SIG_BLOCK, &set, &m_previousMask);
    // Non-blocking, so the drain loop in wait() ends with a failed read once no signal is pending.
    m_signalFd.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    // The counter starts at 0, each finished run adds 1, and one read returns the sum and resets
    // it to 0.
    m_wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

ForegroundRuns::~ForegroundRuns() {
    // The runner is destroyed after this body: end and join its runs while the wake descriptor still exists.
    m_runner.stopAll();
    std::ignore = m_runner.waitFor(std::chrono::hours(1));
    // Restored only after the runs were waited for, so a signal arriving during the shutdown stays
    // blocked.
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

bool ForegroundRuns::start(bool scheduled, int taskNumber, const TGBAKTask& task, const SchedulerOptions& options,
                           std::shared_ptr<const TaskList> configured) {
    {
        std::lock_guard lock(m_mutex);
        // Counted before the runner starts the run, so an outcome arriving at once can never make
        // the outcome count exceed the start count.
        ++m_started;
    }
    return m_runner.start(scheduled, taskNumber, task, options, std::move(configured));
}

bool ForegroundRuns::allEnded() const {
    std::lock_guard lock(m_mutex);
    return m_outcomes.size() == m_started;
}

void ForegroundRuns::finished(const RunOutcome& outcome) {
    {
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(outcome);
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
}

void ForegroundRuns::wait() {
    bool stopping = false;
    // Every run reports its outcome before it counts as ended; a wake-up after the last report ends the wait.
    while (!allEnded()) {
        if (!m_signalFd || !m_wakeFd) {
            // Without the descriptors there is nothing to sleep on but the runner itself.
            std::ignore = m_runner.waitFor(std::chrono::hours(24));
            continue;
        }
        pollfd fds[2] = {{m_signalFd.get(), POLLIN, 0}, {m_wakeFd.get(), POLLIN, 0}};
        // An infinite timeout; EINTR just loops, while any other poll error leaves the loop for
        // the final join below.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // Emptying the counter keeps the next poll from returning at once for a wake-up
            // already handled.
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd.get(), &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            // Pending signals are drained together, so three quick Ctrl+C presses make a single
            // stop request.
            while (::read(m_signalFd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            // Later signals are drained but ignored: the runs' programs are ended once.
            if (!stopping) {
                stopping = true;
                m_runner.stopAll();
            }
        }
    }
    std::ignore = m_runner.waitFor(std::chrono::hours(24));
}

std::vector<RunOutcome> ForegroundRuns::outcomes() const {
    std::lock_guard lock(m_mutex);
    return m_outcomes;
}

int ForegroundRuns::report() const {
    bool failed = false;
    for (const RunOutcome& outcome : outcomes()) {
        for (const std::string& line : outcome.errors)
            std::fprintf(stderr, "%s\n", line.c_str());
        // A refused run fails the command even when it recorded no error line.
        failed = failed || outcome.refused || !outcome.errors.empty();
    }
    return failed ? 1 : 0;
}
