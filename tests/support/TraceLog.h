#pragma once

#include <string>
#include <vector>

// The message of a line of a trace log or an error log: the text after its time stamp and " -> ", a line without
// them whole.
std::string MessageOf(const std::string& line);

// The messages of a trace log or an error log, one per line; empty when the file does not exist.
std::vector<std::string> TraceMessages(const std::string& path);
