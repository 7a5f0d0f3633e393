/*
 * Checks UTF-8 one sequence at a time: IsUtf8 asks Utf8SequenceLength for the length at each
 * position and fails at the first zero.
 */
#include "Utf8.h"

size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    if (at >= size)
        return 0;
    const unsigned char lead = bytes[at];
    size_t length = 0;
    unsigned int low = 0x80;
    unsigned int high = 0xbf;
    if (lead < 0x80)
        return 1;
    // Leads C0 and C1 could only start overlong forms, so they fall to the rejecting branch.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After E0 the second byte must be A0..BF, which excludes overlong forms; after ED it must
        // be 80..9F, which excludes surrogates.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After F0, 90..BF excludes overlong forms; after F4, 80..8F stops at U+10FFFF.
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length is checked before the second byte is read, so a sequence cut off at the end reads
    // nothing past size.
    if (at + length > size || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (bytes[at + k] < 0x80 || bytes[at + k] > 0xbf)
            return 0;
    return length;
}

bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}
