#include "share_notes/share_arguments.h"

#include <array>

namespace velmo::share_notes {

namespace {

// Every code point with the Unicode White_Space property, in UTF-8: U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\x09",         "\x0A",         "\x0B",         "\x0C",         "\x0D",         "\x20",         "\xC2\x85",
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The byte length of the white-space character that `rest` starts with, or 0.
std::size_t leading_white_space(std::string_view rest) {
  for (const std::string_view space : kWhiteSpace) {
    if (rest.starts_with(space)) return space.size();
  }
  return 0;
}

bool acceptable(std::string_view value, std::size_t longest_bytes) {
  return value.size() <= longest_bytes && !is_blank(value);
}

}  // namespace

bool is_blank(std::string_view utf8) {
  while (!utf8.empty()) {
    const std::size_t length = leading_white_space(utf8);
    if (length == 0) return false;
    utf8.remove_prefix(length);
  }
  return true;
}

bool share_arguments_acceptable(std::string_view title, std::string_view text) {
  return acceptable(title, kLongestTitleBytes) && acceptable(text, kLongestTextBytes);
}

}  // namespace velmo::share_notes
