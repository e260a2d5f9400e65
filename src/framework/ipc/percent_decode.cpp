/*
 * Decodes in a single left-to-right pass, so a percent sign that comes out of an escape is not
 * decoded again: "%2541" gives "%41". A plus sign stays a plus sign.
 */
#include "framework/ipc/percent_decode.h"

namespace velmo::framework::ipc {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain.push_back(text[i]);
      continue;
    }
    // Both digits must be there: for "%4", i + 2 equals the size 2, so the text is refused before
    // a digit is read past its end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    plain.push_back(byte);
    i += 2;
  }
  return plain;
}

}  // namespace velmo::framework::ipc
