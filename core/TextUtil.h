#pragma once

#include <cstdint>
#include <string>

// Re-seeds the program's random generator from the clock.
void SeedRandom();
// Eight decimal digits, leading zeros included, of a random number from 0 to 99,999,998.
std::string RandomNumberText();

// Returns the text before the first separator and leaves the rest in text; without a separator
// returns the whole text and leaves it empty.
std::string SplitFirst(std::string& text, const std::string& separator);

// Replaces every occurrence of pattern, searching again from the start after each replacement.
// The replacement must not contain the pattern.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

int32_t MinOf(int32_t a, int32_t b);
