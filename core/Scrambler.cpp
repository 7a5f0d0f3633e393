/*
 * Scramble XORs each byte with the high byte of a 16-bit rolling key, then advances the key from
 * the scrambled byte, and can wrap the result in Base64; Unscramble reverses this. Because the key
 * always advances from the scrambled byte, Unscramble passes the stored byte to nextKey, not the
 * recovered one. Both sides stay in step only when they use the same key, multiplier and addend.
 */
#include "Scrambler.h"

namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the index of a Base64 character in Alphabet, or -1 for any other character. Padding '='
// also gives -1, which is how Base64Decode finds the end of the data.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

uint16_t nextKey(uint8_t c, uint16_t k, uint16_t multiplier, uint16_t addend) {
    // Example: c 0x41, k 0x0100, multiplier 3 and addend 5 give (0x141 * 3 + 5) & 0xFFFF = 0x03C8.
    return static_cast<uint16_t>((static_cast<uint32_t>(c + k) * multiplier + addend) & 0xFFFFu);
}

} // namespace

std::string Scramble(const std::string& plain, uint16_t key, uint16_t multiplier, uint16_t addend, bool base64) {
    std::string out;
    out.reserve(plain.size());
    uint16_t k = key;
    for (const char ch : plain) {
        const auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (k >> 8));
        out.push_back(static_cast<char>(c));
        k = nextKey(c, k, multiplier, addend);
    }
    return base64 ? Base64Encode(out) : out;
}

std::string Unscramble(const std::string& stored, uint16_t key, uint16_t multiplier, uint16_t addend, bool base64) {
    const std::string bytes = base64 ? Base64Decode(stored) : stored;
    std::string out;
    out.reserve(bytes.size());
    uint16_t k = key;
    for (const char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        out.push_back(static_cast<char>(c ^ (k >> 8)));
        k = nextKey(c, k, multiplier, addend);
    }
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += {Alphabet[v >> 18], Alphabet[(v >> 12) & 63], Alphabet[(v >> 6) & 63], Alphabet[v & 63]};
    }
    const size_t rest = bytes.size() - i;
    // A trailing one or two bytes are zero-filled to a whole group and padded with '='; for
    // example, "Ma" gives "TWE=".
    if (rest == 1) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        out += {Alphabet[v >> 18], Alphabet[(v >> 12) & 63], '=', '='};
    } else if (rest == 2) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += {Alphabet[v >> 18], Alphabet[(v >> 12) & 63], Alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    if (text.empty() || text.size() % 4 != 0)
        return out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int s[4];
        for (int j = 0; j < 4; ++j)
            s[j] = sextet(text[i + j]);
        // An '=' or a character outside the alphabet stops the loop, so text after a padded group
        // is ignored and the bytes decoded so far are returned.
        if (s[0] < 0 || s[1] < 0)
            return out;
        out.push_back(static_cast<char>(s[0] << 2 | s[1] >> 4));
        if (s[2] < 0)
            return out;
        out.push_back(static_cast<char>((s[1] & 15) << 4 | s[2] >> 2));
        if (s[3] < 0)
            return out;
        out.push_back(static_cast<char>((s[2] & 3) << 6 | s[3]));
    }
    return out;
}
