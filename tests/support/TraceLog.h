#pragma once

#include <string>
#include <vector>

// The messages of a trace log or an error log (the text after " -> " of every line, a line without it whole); empty
// when the file does not exist.
std::vector<std::string> TraceMessages(const std::string& path);
