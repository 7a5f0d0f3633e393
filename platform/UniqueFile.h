#pragma once

#include <cstdio>
#include <memory>

// Owns one C stream and closes it when it goes, for the libraries that read or write through a FILE*.
// Descriptors of the program's own go through UniqueFd.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
