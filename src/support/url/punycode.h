// Punycode (RFC 3492) of one label, without the "xn--" prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::url {

// The code points a Punycode string encodes; nullopt when it is not valid Punycode (a digit
// outside the base, an overflow, a value beyond U+10FFFF, a non-ASCII basic code point).
std::optional<std::u32string> punycode_decode(std::string_view encoded);
// The Punycode of a string of code points; nullopt on overflow.
std::optional<std::string> punycode_encode(std::u32string_view text);

}  // namespace velmo::url
