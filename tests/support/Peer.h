#pragma once

#include "ChildProgram.h"

#include <chrono>
#include <string>
#include <vector>

// A server a test runs as its own child process, with standard output and error in a log file. The process is
// ended (SIGTERM, then SIGKILL after a bounded wait) when the object goes.
class PeerProcess {
public:
    PeerProcess(const std::vector<std::string>& argv, std::string logPath);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Waits for a line "PORT <n>" in the output; 0 when none came within the bound or the process ended.
    int waitForPortLine(std::chrono::milliseconds bound);
    std::string output() const;

private:
    std::string m_logPath;
    ChildProgram m_program;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// Waits until something accepts connections on 127.0.0.1:port.
bool waitForListening(int port, std::chrono::milliseconds bound);
