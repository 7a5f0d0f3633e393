/*
 * Reads a one-line secret from a stream and turns terminal echo off with a scoped guard, but only
 * when the stream is a terminal.
 */
#include "SecretInput.h"

#include <termios.h>
#include <unistd.h>

namespace {

// Turns the terminal's echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd) {
        if (::tcgetattr(fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL keeps the newline visible, so the cursor moves on after the hidden entry.
        quiet.c_lflag |= ECHONL;
        // The destructor restores the settings only when this change took effect, so a failed
        // tcgetattr or tcsetattr leaves the terminal as it was.
        m_changed = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_changed)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_changed = false;
};

Result<std::string> readLine(std::FILE* stream) {
    std::string line;
    bool any = false;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        // An empty line still counts as input, because only an end of stream before any character
        // is a failure.
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any)
        return Result<std::string>::failure("No password on standard input.");
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

Result<std::string> ReadSecretLine(std::FILE* stream, const std::string& prompt) {
    const int fd = ::fileno(stream);
    if (fd < 0 || !::isatty(fd))
        return readLine(stream);
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    EchoOff quiet(fd);
    return readLine(stream);
}
