#pragma once

#include <cstddef>
#include <string>
#include <vector>

// GBAK's output as an error message quotes it.

// The lines of the text that hold something, each without its trailing blanks (spaces, tabs, carriage returns).
std::vector<std::string> OutputLines(const std::string& text);

// The last lines, at most maxLines of them, joined by " / ".
std::string JoinLastLines(const std::vector<std::string>& lines, size_t maxLines);
