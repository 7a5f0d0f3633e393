/*
 * Wraps external archive tools and libzip so tests can check archives without the engine's own
 * reader. extractAll and testArchive build an argument vector, run it with runProgram and keep the
 * exit code and printed text in a ToolResult. listEntries parses the technical listing of 7-Zip,
 * and entryStat reads one entry's central directory record through libzip. mixedData produces
 * repeatable input whose compressibility changes from block to block.
 */
#include "ZipTools.h"

#include "Firebird.h"

#include <zip.h>

#include <random>
#include <sstream>

const char* toolName(ZipTool tool) {
    return tool == ZipTool::SevenZip ? "7z" : "bsdtar";
}

ToolResult extractAll(ZipTool tool, const std::string& archive, const std::string& folder,
                      const std::string& password) {
    std::vector<std::string> argv;
    if (tool == ZipTool::SevenZip) {
        // 7-Zip wants the output folder glued to -o with no space; -y answers every prompt with
        // yes so an existing file never stalls the run, and -bd drops the progress indicator from
        // the captured output.
        argv = {"7z", "x", "-y", "-bd", "-o" + folder, archive};
        if (!password.empty())
            argv.push_back("-p" + password);
    } else {
        argv = {"bsdtar", "-xf", archive, "-C", folder};
        if (!password.empty())
            argv.insert(argv.end(), {"--passphrase", password});
    }
    ToolResult result;
    result.exitCode = firebird::runProgram(argv, {}, &result.output);
    return result;
}

ToolResult testArchive(const std::string& archive, const std::string& password) {
    std::vector<std::string> argv{"7z", "t", "-bd", archive};
    if (!password.empty())
        argv.push_back("-p" + password);
    ToolResult result;
    result.exitCode = firebird::runProgram(argv, {}, &result.output);
    return result;
}

std::vector<ZipEntryInfo> listEntries(const std::string& archive) {
    std::string output;
    // A failed listing gives an empty list, the same as an archive with no entries.
    if (firebird::runProgram({"7z", "l", "-slt", "-bd", archive}, {}, &output) != 0)
        return {};
    std::vector<ZipEntryInfo> entries;
    std::istringstream lines(output);
    std::string line;
    bool inEntries = false; // the archive's own properties come before the "----------" line
    while (std::getline(lines, line)) {
        // Each "Path = " line opens a new entry, and the Encrypted, Method and Size lines after it
        // are set on that most recent entry.
        if (line == "----------")
            inEntries = true;
        else if (inEntries && line.rfind("Path = ", 0) == 0)
            entries.push_back({line.substr(7), false, ""});
        else if (inEntries && !entries.empty() && line == "Encrypted = +")
            entries.back().encrypted = true;
        else if (inEntries && !entries.empty() && line.rfind("Method = ", 0) == 0)
            entries.back().method = line.substr(9);
        else if (inEntries && !entries.empty() && line.rfind("Size = ", 0) == 0)
            entries.back().size = std::stoull(line.substr(7));
    }
    return entries;
}

std::ostream& operator<<(std::ostream& os, const ZipEntryStat& s) {
    return os << "crc " << s.crc << ", size " << s.size << ", compressed " << s.compressedSize;
}

ZipEntryStat entryStat(const std::string& archive, const std::string& name) {
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    ZipEntryStat result;
    zip_stat_t st;
    zip_stat_init(&st);
    // When the archive cannot be opened or holds no entry of that name, result stays all zero;
    // zip_discard closes the handle without writing anything.
    if (za != nullptr && zip_stat(za, name.c_str(), 0, &st) == 0)
        result = {st.crc, st.size, st.comp_size};
    if (za != nullptr)
        zip_discard(za);
    return result;
}

std::string mixedData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    static const std::string words[] = {"invoice ", "customer ", "Berlin ",    "pump ",
                                        "filter ",  "order ",    "2024-03-01 "};
    std::string data;
    data.reserve(size + 64);
    while (data.size() < size) {
        // Each pass appends one block chosen by the generator: 20 words of text, 64 bytes in 0..7,
        // or 48 bytes of any value. The final resize trims the last block so exactly size bytes
        // remain.
        switch (random() % 3) {
        case 0:
            for (int i = 0; i < 20; ++i)
                data += words[random() % std::size(words)];
            break;
        case 1:
            for (int i = 0; i < 64; ++i)
                data += static_cast<char>(random() % 8);
            break;
        default:
            for (int i = 0; i < 48; ++i)
                data += static_cast<char>(random());
        }
    }
    data.resize(size);
    return data;
}
