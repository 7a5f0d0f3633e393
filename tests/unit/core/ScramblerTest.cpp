/*
 * Tests for Scramble and Unscramble, which turn bytes into a stored form and back. The raw form
 * keeps the length, while the base64 form adds Base64Encode over the scrambled bytes. Both forms
 * run over several lengths. Fixed constants give known bytes, a crafted input yields NUL and
 * line-break bytes, and the Base64 helpers get padding and decode rules.
 */
#include "core/Scrambler.h"

#include <gtest/gtest.h>

namespace {

// Because 131 is odd, i*131 mod 256 never repeats within 256 steps, so lengths of 256 or more hold
// every byte value. For example, i=0, 1, 2 give 7, 138, 13.
std::string sample(size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s.push_back(static_cast<char>((i * 131 + 7) % 256));
    return s;
}

class ScrambleRoundTrip : public testing::TestWithParam<size_t> {};

TEST_P(ScrambleRoundTrip, BothFormsGiveTheInputBack) {
    const std::string plain = sample(GetParam());
    for (const bool base64 : {false, true}) {
        const std::string stored = Scramble(plain, base64);
        EXPECT_EQ(Unscramble(stored, base64), plain) << "base64 " << base64;
        if (!base64) {
            EXPECT_EQ(stored.size(), plain.size());
            if (!plain.empty()) {
                EXPECT_NE(stored, plain);
            }
        } else {
            // Each 3 input bytes give 4 characters, with the last group rounded up. For example, 1
            // byte gives 4 characters and 1000 bytes give 1336.
            EXPECT_EQ(stored.size(), (plain.size() + 2) / 3 * 4);
            EXPECT_EQ(stored.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScrambleRoundTrip, testing::Values(0u, 1u, 2u, 3u, 255u, 256u, 1000u));

TEST(Scramble, KnownValuesOfTheBuildConstants) {
    // First byte: 'A' (0x41) XOR high byte of 0xB7E1 gives 0xF6; the key then moves on with that byte.
    const std::string raw = Scramble("AB", 0xB7E1, 0x9E37, 0x3C6F, false);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(raw[0]), 0xF6);
    // The next key is (scrambled byte + key) * multiplier + addend, kept to 16 bits. It feeds on
    // the output byte 0xF6, not on the plain 'A'.
    const uint16_t k = static_cast<uint16_t>((0xF6u + 0xB7E1u) * 0x9E37u + 0x3C6Fu);
    EXPECT_EQ(static_cast<uint8_t>(raw[1]), static_cast<uint8_t>('B' ^ (k >> 8)));
}

TEST(Scramble, RawFormCanHoldZeroBytesAndLineBreaks) {
    // Plain bytes chosen so that the scrambled bytes are NUL, LF and CR: p = c XOR high byte of the key.
    std::string plain;
    uint16_t k = ScrambleKey;
    // The key update uses the scrambled byte, so the key for each next position is known in
    // advance, and each plain byte can be chosen to make the wanted output.
    for (const uint8_t c : {0x00, 0x0A, 0x0D}) {
        plain.push_back(static_cast<char>(c ^ (k >> 8)));
        k = static_cast<uint16_t>((c + k) * ScrambleMultiplier + ScrambleAddend);
    }
    const std::string raw = Scramble(plain, false);
    EXPECT_EQ(raw, std::string("\0\n\r", 3));
    EXPECT_EQ(Unscramble(raw, false), plain);
    const std::string encoded = Scramble(plain, true);
    EXPECT_EQ(encoded.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    EXPECT_EQ(Unscramble(encoded, true), plain);
}

TEST(Base64, PaddingByLength) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64Encode(std::string("\xFB\xFF", 2)), "+/8=");
    // One input byte yields two '=' characters, two bytes yield one, and three bytes yield none.
    EXPECT_EQ(Scramble("x", true).substr(2), "==");
    EXPECT_EQ(Scramble("xy", true).substr(3), "=");
    EXPECT_EQ(Scramble("xyz", true).find('='), std::string::npos);
}

TEST(Base64, DecodeRules) {
    EXPECT_EQ(Base64Decode("Zm9vYmFy"), "foobar");
    EXPECT_EQ(Base64Decode("Zm8="), "fo");
    EXPECT_EQ(Base64Decode("Zg=="), "f");
    EXPECT_EQ(Base64Decode("+/8="), std::string("\xFB\xFF", 2));
    EXPECT_EQ(Base64Decode(""), "");
    // A length that is not a multiple of 4 decodes to nothing at all, not to a partial result.
    EXPECT_EQ(Base64Decode("Zm9vY"), "");     // five characters
    EXPECT_EQ(Base64Decode("Zm9vYm"), "");    // six characters
    EXPECT_EQ(Base64Decode("Zg==Zm9v"), "f"); // padding ends the decoding
}

} // namespace
