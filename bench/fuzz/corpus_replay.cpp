// Stands in for libFuzzer's main where the targets are built without it (g++, the normal test build): feeds every
// file of the given folders, in name order, to the target once. Each input is copied into a buffer of its exact
// size, as libFuzzer does, so that the sanitizers see a read past its end.
#include "FuzzCheck.h"
#include "platform/ReadFile.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputFiles(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (!fs::is_directory(given)) {
            files.push_back(given);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(given))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> files = inputFiles(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "No input file given.\n");
        return 1;
    }
    for (const fs::path& file : files) {
        std::string content;
        if (ReadWholeFile(file, content) != 0) {
            std::fprintf(stderr, "Cannot read %s\n", file.c_str());
            return 1;
        }
        std::printf("Running: %s (%zu bytes)\n", file.c_str(), content.size());
        std::fflush(stdout);
        const auto buffer = std::make_unique<uint8_t[]>(content.size());
        std::copy(content.begin(), content.end(), buffer.get());
        LLVMFuzzerTestOneInput(buffer.get(), content.size());
    }
    std::printf("%zu inputs passed.\n", files.size());
    return 0;
}
