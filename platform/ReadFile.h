#pragma once

#include <string>

// Reads the whole file at path into content (replacing what it held): 0, or the errno of the failed open or read
// (content then holds what was read before the failure).
int ReadWholeFile(const std::string& path, std::string& content);
