/*
 * Copies a JSON line in a single pass while tracking whether the position is inside a string, so
 * that only escapes within strings are examined. escape_at reads an escape without consuming it,
 * and the loop decides how far to advance. Malformed JSON passes through without an error here,
 * which leaves its rejection to the parser that runs next.
 */
#include "json_lines.h"

#include <optional>

namespace url_inspect {

namespace {

// The value of a \uXXXX escape starting at position, if there is one.
std::optional<unsigned> escape_at(std::string_view text, std::size_t position) {
  if (position + 6 > text.size() || text[position] != '\\' || text[position + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = position + 2; i < position + 6; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(unsigned value) { return value >= 0xD800 && value <= 0xDBFF; }
bool is_low_surrogate(unsigned value) { return value >= 0xDC00 && value <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string output;
  output.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      output.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      output.push_back(c);
      continue;
    }
    if (c != '\\') {
      output.push_back(c);
      continue;
    }
    const auto escape = escape_at(text, i);
    if (!escape) {
      // Another escape: copy the backslash and the escaped character as they are.
      output.push_back(c);
      // Taking both characters together keeps an escaped quote from ending the string, and keeps
      // the second of two backslashes from starting an escape of its own.
      if (i + 1 < text.size()) output.push_back(text[++i]);
      continue;
    }
    if (is_high_surrogate(*escape)) {
      const auto next = escape_at(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        output.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      output += "\\uFFFD";
      i += 5;
      continue;
    }
    if (is_low_surrogate(*escape)) {
      output += "\\uFFFD";
    } else {
      output.append(text.substr(i, 6));
    }
    i += 5;
  }
  return output;
}

}  // namespace url_inspect
