// application/x-www-form-urlencoded parsing and serialising.
#include <algorithm>

#include "support/url/code_points.h"
#include "support/url/percent_encoding.h"
#include "support/url/url.h"

namespace velmo::url {

namespace {

// Replace "+" with space, percent-decode, then UTF-8 decode without BOM (errors become U+FFFD).
std::string decode_form_component(std::string_view bytes) {
  std::string plus_replaced(bytes);
  std::replace(plus_replaced.begin(), plus_replaced.end(), '+', ' ');
  return utf8_encode(utf8_decode(percent_decode(plus_replaced)));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> output;
  // 1. Let sequences be the result of splitting input on 0x26 (&).
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('&', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view sequence = bytes.substr(start, end - start);
    start = end + 1;
    // 3.1. If bytes is the empty byte sequence, then continue.
    if (sequence.empty()) continue;
    // 3.2-3.3. name is everything before the first "=", value everything after it (or empty).
    const std::size_t equals = sequence.find('=');
    const std::string_view name = sequence.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
    // 3.4-3.6. Replace "+" with space, percent-decode and UTF-8 decode each, and append the pair.
    output.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return output;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string output;
  bool first = true;
  for (const auto& [name, value] : pairs) {
    // 3.4. If tuple is not the first pair in list, then append U+0026 (&) to output.
    if (!first) output += '&';
    first = false;
    // 3.1-3.3, 3.5. name "=" value, each percent-encoded with the application/x-www-form-urlencoded
    //               percent-encode set and space as "+".
    output += percent_encode_bytes(name, PercentEncodeSet::application_x_www_form_urlencoded, SpaceAsPlus::yes);
    output += '=';
    output += percent_encode_bytes(value, PercentEncodeSet::application_x_www_form_urlencoded, SpaceAsPlus::yes);
  }
  return output;
}

}  // namespace velmo::url
