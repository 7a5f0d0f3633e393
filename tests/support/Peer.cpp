/*
 * Wraps ChildProgram for server peers and offers loopback port helpers. PeerProcess sends the
 * child's output into a log file and learns the listening port by polling that file for a "PORT
 * <n>" line. The destructor gives the child two seconds after SIGTERM.
 */
#include "Peer.h"

#include "TempDir.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, std::string logPath)
    : m_logPath(std::move(logPath)), m_program(argv, std::nullopt, m_logPath) {}

PeerProcess::~PeerProcess() {
    m_program.stop(2s);
}

int PeerProcess::waitForPortLine(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (m_program.running() && std::chrono::steady_clock::now() < end) {
        const std::string text = output();
        const size_t at = text.find("PORT ");
        // Only a complete line counts: "PORT 8123\n" gives 8123, while "PORT 81" with no newline
        // yet is polled again.
        const size_t lineEnd = at == std::string::npos ? at : text.find('\n', at);
        if (lineEnd != std::string::npos)
            return std::stoi(text.substr(at + 5, lineEnd - at - 5));
        // An exited child ends the wait at once instead of after the bound.
        if (m_program.waitExit(0ms))
            return 0;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

std::string PeerProcess::output() const {
    return readFile(m_logPath);
}

int freePort() {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back; the socket
    // closes on return, so another process may take the port first. Either call failing gives 0.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return port;
}

bool waitForListening(int port, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        // A fresh socket for every attempt, because a socket whose connect failed cannot portably
        // be reused.
        const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = loopback(port);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}
