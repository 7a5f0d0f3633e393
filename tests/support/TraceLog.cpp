#include "TraceLines.h"

#include <fstream>

std::vector<std::string> TraceMessages(const std::string& path) {
    std::vector<std::string> messages;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" -> ");
        messages.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
    }
    return messages;
}
