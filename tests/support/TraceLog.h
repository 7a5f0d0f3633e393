#pragma once

#include <string>
#include <vector>

// The messages of a trace log (the text after " -> " of every line); empty when the file does not exist.
std::vector<std::string> TraceMessages(const std::string& path);
