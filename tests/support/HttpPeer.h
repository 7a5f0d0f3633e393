#pragma once

#include "Peer.h"
#include "TempDir.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// One request as tests/peers/http_server.py recorded it.
struct ReceivedRequest {
    std::string method, path, body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (any case); empty when none.
    std::string header(const std::string& name) const;
};

// The recording HTTP server on 127.0.0.1, a child of the test, saving what it receives in a folder of dir.
class HttpPeer {
public:
    HttpPeer(const TempDir& dir, const std::string& name);

    // Starts the server with the extra arguments (--delay, --status, --cert, --key); its port, 0 when it did not
    // come up.
    int start(const std::vector<std::string>& extra = {});
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int port() const { return m_port; }
    std::string output() const { return m_process ? m_process->output() : std::string(); }

    // The requests received so far, in the order they came.
    std::vector<ReceivedRequest> requests() const;

private:
    std::string m_folder;
    std::unique_ptr<PeerProcess> m_process;
    int m_port = 0;
};

// "METHOD /path" of each request.
std::vector<std::string> methodsAndPaths(const std::vector<ReceivedRequest>& requests);
