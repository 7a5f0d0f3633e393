#include "TraceLog.h"

#include "TempDir.h"

#include <sstream>

std::vector<std::string> TraceMessages(const std::string& path) {
    std::vector<std::string> messages;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t arrow = line.find(" -> ");
        messages.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
    }
    return messages;
}
