// Adds one file to a zip archive the way the zip step does and prints the time taken.
//   zip_bench ARCHIVE PASSWORD FILE [LEVEL BLOCK_KIB THREADS]
// Without the optional values the engine's defaults are used (AddToZip itself).
#include "engine/zip/ZipArchive.h"
#include "engine/zip/ZipDeflateSource.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 7) {
        std::fprintf(stderr, "usage: zip_bench ARCHIVE PASSWORD FILE [LEVEL BLOCK_KIB THREADS]\n");
        return 2;
    }
    const std::string file = argv[3];
    const std::vector<ZipInput> inputs{{file, std::filesystem::path(file).filename().string()}};
    const auto start = std::chrono::steady_clock::now();
    Status added = Status::success();
    if (argc == 7) {
        DeflateSettings settings;
        settings.level = std::atoi(argv[4]);
        settings.blockSize = static_cast<std::size_t>(std::atoi(argv[5])) * 1024;
        settings.threads = static_cast<unsigned>(std::atoi(argv[6]));
        added = AddToZip(argv[1], inputs, argv[2], settings);
    } else {
        added = AddToZip(argv[1], inputs, argv[2]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!added) {
        std::fprintf(stderr, "zip_bench: %s\n", added.error().c_str());
        return 1;
    }
    std::printf("%.2f s\n", seconds);
    return 0;
}
