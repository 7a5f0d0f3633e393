#pragma once

#include <cstdint>
#include <string>

// Build-time constants shared by every program that reads one configuration file.
inline constexpr uint16_t ScrambleKey = QUORVEL_SCRAMBLE_KEY;
inline constexpr uint16_t ScrambleMultiplier = QUORVEL_SCRAMBLE_MULTIPLIER;
inline constexpr uint16_t ScrambleAddend = QUORVEL_SCRAMBLE_ADDEND;

std::string Scramble(const std::string& plain, uint16_t key, uint16_t multiplier, uint16_t addend, bool base64);
std::string Unscramble(const std::string& stored, uint16_t key, uint16_t multiplier, uint16_t addend, bool base64);

// Shorthands with the build's constants.
inline std::string Scramble(const std::string& plain, bool base64) {
    return Scramble(plain, ScrambleKey, ScrambleMultiplier, ScrambleAddend, base64);
}
inline std::string Unscramble(const std::string& stored, bool base64) {
    return Unscramble(stored, ScrambleKey, ScrambleMultiplier, ScrambleAddend, base64);
}

// RFC 4648 standard alphabet with padding, no line breaks.
std::string Base64Encode(const std::string& bytes);
// Empty for an empty text or a length that is not a multiple of four; a character outside the alphabet
// ends the decoding.
std::string Base64Decode(const std::string& text);
