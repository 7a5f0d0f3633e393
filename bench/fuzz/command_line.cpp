// Splitting of a stored BeforeExecute/AfterExecute text into program and arguments: no quote survives into a
// part, a text without quotes splits at its blanks only, and quoting every part again gives the same parts.
#include "FuzzCheck.h"

#include "platform/Process.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t", pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
    }
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(InputText(data, size));
    const std::vector<std::string> parts = SplitCommandLine(text);

    std::string requoted;
    for (const std::string& part : parts) {
        Require(part.find('"') == std::string::npos, "double quotes are removed from the parts");
        requoted += (requoted.empty() ? "\"" : " \"") + part + "\"";
    }
    Require(SplitCommandLine(requoted) == parts, "every part quoted again gives the same parts");
    if (text.find('"') == std::string::npos)
        Require(parts == splitAtBlanks(text), "a text without quotes splits at its blanks and tabs only");
    return 0;
}
