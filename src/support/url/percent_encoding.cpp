// The percent-encode sets of the URL Standard, each one a superset of the one before it.
#include "support/url/percent_encoding.h"

#include "support/url/code_points.h"

namespace velmo::url {

namespace {

bool in_c0_control_set(char32_t c) { return is_c0_control(c) || c > 0x7E; }

bool in_query_set(char32_t c) {
  // The C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+0023 (#), U+003C (<), U+003E (>).
  return in_c0_control_set(c) || c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
}

bool in_path_set(char32_t c) {
  // The query percent-encode set and U+003F (?), U+005E (^), U+0060 (`), U+007B ({), U+007D (}).
  return in_query_set(c) || c == U'?' || c == U'^' || c == U'`' || c == U'{' || c == U'}';
}

bool in_userinfo_set(char32_t c) {
  // The path percent-encode set and U+002F (/), U+003A (:), U+003B (;), U+003D (=), U+0040 (@),
  // U+005B ([) to U+005E (^) inclusive, and U+007C (|).
  return in_path_set(c) || c == U'/' || c == U':' || c == U';' || c == U'=' || c == U'@' || (c >= U'[' && c <= U'^') ||
         c == U'|';
}

bool in_component_set(char32_t c) {
  // The userinfo percent-encode set and U+0024 ($) to U+0026 (&) inclusive, U+002B (+), U+002C (,).
  return in_userinfo_set(c) || (c >= U'$' && c <= U'&') || c == U'+' || c == U',';
}

constexpr char kHex[] = "0123456789ABCDEF";

void append_percent_encoded_byte(std::string& output, unsigned char byte) {
  output.push_back('%');
  output.push_back(kHex[byte >> 4]);
  output.push_back(kHex[byte & 0xF]);
}

}  // namespace

bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::c0_control:
      return in_c0_control_set(c);
    case PercentEncodeSet::fragment:
      // The C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+003C (<), U+003E (>), U+0060 (`).
      return in_c0_control_set(c) || c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
    case PercentEncodeSet::query:
      return in_query_set(c);
    case PercentEncodeSet::special_query:
      // The query percent-encode set and U+0027 (').
      return in_query_set(c) || c == U'\'';
    case PercentEncodeSet::path:
      return in_path_set(c);
    case PercentEncodeSet::userinfo:
      return in_userinfo_set(c);
    case PercentEncodeSet::component:
      return in_component_set(c);
    case PercentEncodeSet::application_x_www_form_urlencoded:
      // The component percent-encode set and U+0021 (!), U+0027 (') to U+0029 ()) inclusive, U+007E (~).
      return in_component_set(c) || c == U'!' || (c >= U'\'' && c <= U')') || c == U'~';
  }
  return true;
}

void utf8_percent_encode(std::string& output, char32_t code_point, PercentEncodeSet set, SpaceAsPlus space_as_plus) {
  if (space_as_plus == SpaceAsPlus::yes && code_point == U' ') {
    output.push_back('+');
    return;
  }
  if (!in_percent_encode_set(code_point, set)) {
    output.push_back(static_cast<char>(code_point));
    return;
  }
  std::string bytes;
  append_utf8(bytes, code_point);
  for (const char byte : bytes) append_percent_encoded_byte(output, static_cast<unsigned char>(byte));
}

std::string utf8_percent_encode(std::u32string_view input, PercentEncodeSet set, SpaceAsPlus space_as_plus) {
  std::string output;
  output.reserve(input.size());
  for (const char32_t c : input) utf8_percent_encode(output, c, set, space_as_plus);
  return output;
}

std::string percent_encode_bytes(std::string_view utf8, PercentEncodeSet set, SpaceAsPlus space_as_plus) {
  return utf8_percent_encode(utf8_decode(utf8), set, space_as_plus);
}

std::string percent_decode(std::string_view bytes) {
  std::string output;
  output.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    // 1.1. If byte is not "%", or is not followed by two ASCII hex digits, append byte.
    if (byte != '%' || i + 2 >= bytes.size() || !is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 1])) ||
        !is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 2]))) {
      output.push_back(byte);
      continue;
    }
    // 1.3. Otherwise append the byte the two hex digits name and skip them.
    const int value =
        hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 + hex_value(static_cast<unsigned char>(bytes[i + 2]));
    output.push_back(static_cast<char>(value));
    i += 2;
  }
  return output;
}

}  // namespace velmo::url
