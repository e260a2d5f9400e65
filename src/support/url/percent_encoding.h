// Percent-encoding and -decoding with the URL Standard's percent-encode sets.
#pragma once

#include <string>
#include <string_view>

namespace velmo::url {

enum class PercentEncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  application_x_www_form_urlencoded,
};

enum class SpaceAsPlus { no, yes };

bool in_percent_encode_set(char32_t code_point, PercentEncodeSet set);

// UTF-8 percent-encode a code point using a percent-encode set, appending to output.
void utf8_percent_encode(std::string& output, char32_t code_point, PercentEncodeSet set,
                         SpaceAsPlus space_as_plus = SpaceAsPlus::no);
// Percent-encode after encoding (UTF-8) a string of code points.
std::string utf8_percent_encode(std::u32string_view input, PercentEncodeSet set,
                                SpaceAsPlus space_as_plus = SpaceAsPlus::no);
// Percent-encode the bytes of a UTF-8 string.
std::string percent_encode_bytes(std::string_view utf8, PercentEncodeSet set,
                                 SpaceAsPlus space_as_plus = SpaceAsPlus::no);

// Percent-decode a byte sequence: "%" and two hex digits become that byte; anything else stays.
std::string percent_decode(std::string_view bytes);

}  // namespace velmo::url
