// The host parser and the opaque-host parser.
#include "support/url/host.h"

#include "support/url/code_points.h"
#include "support/url/idna.h"
#include "support/url/ip_address.h"
#include "support/url/percent_encoding.h"

namespace velmo::url {

namespace {

Expected<std::string, ParseError> parse_opaque_host(std::u32string_view input) {
  // 1. If input contains a forbidden host code point, validation error, return failure.
  for (const char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return Unexpected(ParseError::failure);
  }
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  return utf8_percent_encode(input, PercentEncodeSet::c0_control);
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case U'\t':
    case U'\n':
    case U'\r':
    case U' ':
    case U'#':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'@':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || is_c0_control(c) || c == U'%' || c == 0x7F;
}

Expected<std::string, ParseError> parse_host(std::u32string_view input, IsOpaque is_opaque) {
  // 1. If input starts with "[": it must end with "]", and the inside is an IPv6 address.
  if (!input.empty() && input.front() == U'[') {
    if (input.back() != U']' || input.size() < 2) return Unexpected(ParseError::failure);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Unexpected(ParseError::failure);
    return "[" + serialize_ipv6(*address) + "]";
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque == IsOpaque::yes) return parse_opaque_host(input);
  // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of input.
  const std::u32string domain = utf8_decode(percent_decode(utf8_encode(input)));
  // 5-6. Let asciiDomain be the result of running domain to ASCII with domain and false.
  const auto ascii_domain = domain_to_ascii(domain, BeStrict::no);
  if (!ascii_domain) return Unexpected(ParseError::failure);
  // 7. If asciiDomain contains a forbidden domain code point, validation error, return failure.
  for (const char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return Unexpected(ParseError::failure);
  }
  // 8. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  const std::u32string ascii_code_points = ascii_to_code_points(*ascii_domain);
  if (ends_in_a_number(ascii_code_points)) {
    const auto address = parse_ipv4(ascii_code_points);
    if (!address) return Unexpected(ParseError::failure);
    return serialize_ipv4(*address);
  }
  // 9. Return asciiDomain.
  return *ascii_domain;
}

}  // namespace velmo::url
