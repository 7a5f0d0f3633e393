#pragma once

#include <cstddef>
#include <string>

// Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(const std::string& text);

// Length in bytes of the well-formed UTF-8 sequence that starts at text[at]; 0 when the bytes there are none.
size_t Utf8SequenceLength(const std::string& text, size_t at);
