// Code points and their classes as the URL Standard and the Encoding Standard use them,
// with UTF-8 decoding (invalid sequences become U+FFFD) and encoding.
#pragma once

#include <string>
#include <string_view>

namespace velmo::url {

constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool is_ascii_upper_alpha(char32_t c) { return c >= U'A' && c <= U'Z'; }
constexpr bool is_ascii_lower_alpha(char32_t c) { return c >= U'a' && c <= U'z'; }
constexpr bool is_ascii_alpha(char32_t c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
constexpr bool is_c0_control(char32_t c) { return c <= 0x1F; }
constexpr bool is_c0_control_or_space(char32_t c) { return is_c0_control(c) || c == U' '; }
constexpr bool is_ascii_tab_or_newline(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r'; }
constexpr char32_t ascii_lower(char32_t c) { return is_ascii_upper_alpha(c) ? c + (U'a' - U'A') : c; }
constexpr int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return static_cast<int>(c - U'A' + 10);
}

// UTF-8 decode without BOM: every ill-formed subsequence becomes one U+FFFD, the way the
// Encoding Standard's UTF-8 decoder replaces errors.
std::u32string utf8_decode(std::string_view bytes);
// UTF-8 encode one scalar value and append it.
void append_utf8(std::string& output, char32_t code_point);
std::string utf8_encode(std::u32string_view code_points);
// The code points of an ASCII string.
std::u32string ascii_to_code_points(std::string_view ascii);

}  // namespace velmo::url
