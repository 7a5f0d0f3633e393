/*
 * Extracts message texts from trace and error log lines by cutting everything up to the first " ->
 * "; TraceMessages applies this to each line of a file read through readFile.
 */
#include "TraceLog.h"

#include "TempDir.h"

#include <sstream>

std::string MessageOf(const std::string& line) {
    const size_t arrow = line.find(" -> ");
    // Only the first " -> " counts, so a message that itself contains " -> " stays whole.
    return arrow == std::string::npos ? line : line.substr(arrow + 4);
}

std::vector<std::string> TraceMessages(const std::string& path) {
    std::vector<std::string> messages;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line))
        messages.push_back(MessageOf(line));
    return messages;
}
