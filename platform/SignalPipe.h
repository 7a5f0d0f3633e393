#pragma once

#include "platform/UniqueFd.h"

#include <csignal>
#include <memory>
#include <vector>

// Turns signals into bytes on a pipe, for a program whose main thread waits in an event loop: the handler only
// writes the signal's number into the pipe (write() is safe in a handler, whatever thread the signal lands on),
// and the loop watches the read end and learns of the signal on its own thread. No signal is blocked, so the
// program's other threads and the programs it starts see no mask (platform/Process also gives those programs the
// default handling of every signal back). One instance at a time; the previous handling comes back when it goes.
class SignalPipe {
public:
    // Installs the handler for each signal of numbers and ignores each of ignored; nullptr (with errno set) when
    // the pipe or a handler fails. Both come back as they were when the pipe goes.
    static std::unique_ptr<SignalPipe> Install(const std::vector<int>& numbers, const std::vector<int>& ignored = {});
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Readable once a signal has come (non-blocking).
    int readEnd() const { return m_readEnd.get(); }
    // The signals that came since the last call, oldest first; empty when none.
    std::vector<int> take();

private:
    SignalPipe() = default;
    void restore();

    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    std::vector<std::pair<int, struct sigaction>> m_previous;
};
