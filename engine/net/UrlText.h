#pragma once

#include <string>
#include <string_view>

// RFC 3986 percent-encoding: every byte but the unreserved characters (letters, digits, "-._~") becomes "%XX";
// with keepSlash, "/" stays a path separator.
std::string PercentEncode(std::string_view text, bool keepSlash);
