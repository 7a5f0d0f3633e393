/*
 * Small string helpers plus one random generator for the whole program. The mutex guards every use
 * of the generator, so SeedRandom and RandomNumberText may be called from any thread.
 */
#include "TextUtil.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

namespace {
std::mutex g_randomMutex;
// Seeded from the clock at static initialisation; SeedRandom later mixes in a random_device value.
std::mt19937 g_random(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
} // namespace

void SeedRandom() {
    std::lock_guard lock(g_randomMutex);
    std::random_device device;
    g_random.seed(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()) ^ device());
}

std::string RandomNumberText() {
    unsigned value;
    {
        std::lock_guard lock(g_randomMutex);
        value = std::uniform_int_distribution<unsigned>(0, 99999998)(g_random);
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08u", value);
    return buffer;
}

std::string SplitFirst(std::string& text, const std::string& separator) {
    const auto pos = text.find(separator);
    // An empty separator counts as not found, so the whole text comes back rather than an empty
    // head.
    if (separator.empty() || pos == std::string::npos) {
        std::string head = std::move(text);
        text.clear();
        return head;
    }
    std::string head = text.substr(0, pos);
    text.erase(0, pos + separator.size());
    return head;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement) {
    std::string result = text;
    if (pattern.empty())
        return result;
    // Each search restarts at position 0, so text produced by earlier replacements is searched
    // again.
    for (auto pos = result.find(pattern); pos != std::string::npos; pos = result.find(pattern))
        result.replace(pos, pattern.size(), replacement);
    return result;
}

int32_t MinOf(int32_t a, int32_t b) {
    return a < b ? a : b;
}
