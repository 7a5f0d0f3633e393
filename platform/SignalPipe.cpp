/*
 * A signal handler writes each signal's number as one byte into a non-blocking pipe, and the owner
 * drains the read end from its event loop. Install records every disposition it replaces, and
 * restore puts them back and detaches the handler before the descriptors close; restore runs on
 * failure and from the destructor.
 */
#include "SignalPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_writeEnd = -1; // the installed pipe's write end

void onSignal(int signal) {
    // The handler saves and restores errno so that its write cannot change errno for the code it
    // interrupted.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds enough to wake the reader: the byte may be dropped.
    [[maybe_unused]] const ssize_t n = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

std::unique_ptr<SignalPipe> SignalPipe::Install(const std::vector<int>& numbers, const std::vector<int>& ignored) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    std::unique_ptr<SignalPipe> pipe(new SignalPipe);
    pipe->m_readEnd.reset(ends[0]);
    pipe->m_writeEnd.reset(ends[1]);
    // The global is set before any handler is installed, so a signal that arrives during setup
    // already finds the pipe.
    g_writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore = action;
    ignore.sa_handler = SIG_IGN;
    for (const auto& [signals, disposition] : {std::pair{&numbers, &action}, std::pair{&ignored, &ignore}}) {
        for (const int signal : *signals) {
            struct sigaction previous {};
            if (::sigaction(signal, disposition, &previous) != 0) {
                const int error = errno;
                pipe->restore();
                errno = error;
                return nullptr;
            }
            // Only dispositions that were actually changed are recorded, so a failure part way
            // through restores exactly those.
            pipe->m_previous.emplace_back(signal, previous);
        }
    }
    return pipe;
}

SignalPipe::~SignalPipe() {
    restore();
}

void SignalPipe::restore() {
    for (const auto& [signal, previous] : m_previous)
        ::sigaction(signal, &previous, nullptr);
    m_previous.clear();
    g_writeEnd = -1; // the pipe closes once no handler can write to it any more
}

std::vector<int> SignalPipe::take() {
    std::vector<int> received;
    unsigned char bytes[64];
    ssize_t n = 0;
    // The loop ends when the non-blocking pipe is empty (read fails with EAGAIN) or on any error
    // other than EINTR.
    while ((n = ::read(m_readEnd.get(), bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR))
        for (ssize_t i = 0; i < n; ++i)
            received.push_back(bytes[i]);
    return received;
}
