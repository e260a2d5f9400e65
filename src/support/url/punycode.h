// Punycode (RFC 3492) of one label, without the "xn--" prefix.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::url {

// Both directions take time that grows with the square of the length, so each refuses
// input longer than a label can sensibly be: a page cannot stall the parser with a long host.
inline constexpr std::size_t kMaxPunycodeDecodeInput = 2000;  // characters
inline constexpr std::size_t kMaxPunycodeEncodeInput = 1000;  // code points

// The code points a Punycode string encodes; nullopt when it is not valid Punycode (a digit
// outside the base, an overflow, a value beyond U+10FFFF, a non-ASCII basic code point) or
// is longer than kMaxPunycodeDecodeInput.
std::optional<std::u32string> punycode_decode(std::string_view encoded);
// The Punycode of a string of code points; nullopt on overflow or when it is longer than
// kMaxPunycodeEncodeInput.
std::optional<std::string> punycode_encode(std::u32string_view text);

}  // namespace velmo::url
