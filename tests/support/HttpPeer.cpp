/*
 * Runs a Python HTTP server as a child process and reads back what it recorded. start launches it
 * through PeerProcess with the peer folder as its argument and learns the port from its output.
 * requests then reads the files req-1, req-2, ... that the server wrote into that folder, each as
 * a .meta and a .body file.
 */
#include "HttpPeer.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <strings.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

HttpPeer::HttpPeer(const TempDir& dir, const std::string& name) : m_folder(dir.file(name)) {
    // create_directory does nothing when the folder already exists.
    fs::create_directory(m_folder);
}

int HttpPeer::start(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"/usr/bin/python3", QUORVEL_PEERS_DIR "/http_server.py", m_folder};
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_process = std::make_unique<PeerProcess>(argv, m_folder + ".log");
    // m_port stays 0 when no port line came within 10 s.
    return m_port = m_process->waitForPortLine(10s);
}

std::vector<ReceivedRequest> HttpPeer::requests() const {
    std::vector<ReceivedRequest> result;
    // Numbering stops at the first missing .meta file, so a gap ends the list.
    for (int n = 1; fs::exists(m_folder + "/req-" + std::to_string(n) + ".meta"); ++n) {
        const std::string base = m_folder + "/req-" + std::to_string(n);
        ReceivedRequest request;
        request.body = readFile(base + ".body");
        std::istringstream meta(readFile(base + ".meta"));
        for (std::string line; std::getline(meta, line);) {
            const size_t tab = line.find('\t');
            const std::string kind = line.substr(0, tab);
            const std::string rest = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            // Each .meta line is a kind and a value separated by a tab; a header value holds name
            // and value split by a second tab, and header lines without it are skipped, as are
            // unknown kinds.
            if (kind == "method")
                request.method = rest;
            else if (kind == "path")
                request.path = rest;
            else if (const size_t second = rest.find('\t'); kind == "header" && second != std::string::npos)
                request.headers.emplace_back(rest.substr(0, second), rest.substr(second + 1));
        }
        result.push_back(request);
    }
    return result;
}

std::vector<std::string> methodsAndPaths(const std::vector<ReceivedRequest>& requests) {
    std::vector<std::string> result;
    for (const ReceivedRequest& request : requests)
        result.push_back(request.method + " " + request.path);
    return result;
}
