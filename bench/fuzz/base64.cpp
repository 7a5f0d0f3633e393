// Base64 coder and scrambler: any text decodes without fault and never to more bytes than its groups hold;
// encoding then decoding, and scrambling then unscrambling (in both stored forms, with any constants), give
// the input back.
#include "FuzzCheck.h"

#include "core/Scrambler.h"

#include <string>
#include <tuple>

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void checkDecode(const std::string& text) {
    const std::string bytes = Base64Decode(text);
    if (text.empty() || text.size() % 4 != 0) {
        Require(bytes.empty(), "a text whose length is not a multiple of four decodes to nothing");
        return;
    }
    Require(bytes.size() <= text.size() / 4 * 3, "four characters give at most three bytes");
    bool canonical = true;
    for (const char c : text)
        canonical = canonical && inAlphabet(c);
    // Without padding every character carries six bits that encoding gives back.
    if (canonical)
        Require(Base64Encode(bytes) == text, "a text of alphabet characters only encodes back to itself");
}

void checkEncode(const std::string& bytes) {
    const std::string text = Base64Encode(bytes);
    Require(text.size() == (bytes.size() + 2) / 3 * 4, "the encoding has four characters per three bytes");
    Require(text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos, "the encoding holds no line break");
    Require(Base64Decode(text) == bytes, "decoding an encoding gives the bytes back");
}

void checkScramble(const std::string& plain, uint16_t key, uint16_t multiplier, uint16_t addend) {
    for (const bool base64 : {false, true}) {
        const std::string stored = Scramble(plain, key, multiplier, addend, base64);
        if (!base64)
            Require(stored.size() == plain.size(), "the raw form has as many bytes as the plain text");
        Require(Unscramble(stored, key, multiplier, addend, base64) == plain, "unscrambling inverts scrambling");
    }
}

uint16_t word(const uint8_t* data, size_t size, size_t at) {
    return static_cast<uint16_t>((at < size ? data[at] : 0) << 8 | (at + 1 < size ? data[at + 1] : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(InputText(data, size));
    checkDecode(input);
    checkEncode(input);
    std::ignore = Unscramble(input, true);
    checkScramble(input, ScrambleKey, ScrambleMultiplier, ScrambleAddend);
    // Any constants: the running key is advanced with the scrambled byte in both directions.
    checkScramble(input, word(data, size, 0), word(data, size, 2), word(data, size, 4));
    return 0;
}
