/*
 * Splits GBAK's output into non-blank lines and joins the last few into one message.
 */
#include "GbakOutput.h"

#include <algorithm>

std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Without a further newline, find gives npos and min clips it to the end: "a\r\n\nb "
        // yields "a", "b".
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

std::string JoinLastLines(const std::vector<std::string>& lines, size_t maxLines) {
    std::string text;
    // Five lines with maxLines 3 start at index 2.
    for (size_t i = lines.size() > maxLines ? lines.size() - maxLines : 0; i < lines.size(); ++i)
        text += (text.empty() ? "" : " / ") + lines[i];
    return text;
}
