#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// A server a test runs as its own child process, with standard output and error in a log file. The process is
// ended (SIGTERM, then SIGKILL after a bounded wait) when the object goes.
class PeerProcess {
public:
    PeerProcess(const std::vector<std::string>& argv, std::string logPath);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // Waits for a line "PORT <n>" in the output; 0 when none came within the bound or the process ended.
    int waitForPortLine(std::chrono::milliseconds bound) const;
    std::string output() const;

private:
    pid_t m_pid = -1;
    std::string m_logPath;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForListening(int port, std::chrono::milliseconds bound);
