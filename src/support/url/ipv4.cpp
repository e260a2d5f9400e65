// The IPv4 parser, IPv4 number parser, ends-in-a-number checker and IPv4 serializer.
#include <optional>
#include <vector>

#include "support/url/code_points.h"
#include "support/url/ip_address.h"

namespace velmo::url {

namespace {

// Numbers above this are all alike to the IPv4 parser (each fails a range check), so the
// value saturates there instead of overflowing.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

std::vector<std::u32string_view> strictly_split_on_dot(std::u32string_view input) {
  std::vector<std::u32string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == U'.') {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The IPv4 number parser; nullopt is failure.
std::optional<std::uint64_t> parse_ipv4_number(std::u32string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let R be 10.
  unsigned radix = 10;
  // 3. If input starts with "0x" or "0X", remove the first two code points and set R to 16.
  if (input.size() >= 2 && input[0] == U'0' && (input[1] == U'x' || input[1] == U'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == U'0') {
    // 4. Otherwise, if input starts with "0", remove the first code point and set R to 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 6. If input contains a code point that is not a radix-R digit, then return failure.
  // 7. Let output be the mathematical integer value that is represented by input in radix-R.
  std::uint64_t output = 0;
  for (const char32_t c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - U'0');
    } else if (radix == 8 && c >= U'0' && c <= U'7') {
      digit = static_cast<unsigned>(c - U'0');
    } else {
      return std::nullopt;
    }
    output = output * radix + digit;
    if (output > kSaturated) output = kSaturated;
  }
  return output;
}

}  // namespace

bool ends_in_a_number(std::u32string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  std::vector<std::u32string_view> parts = strictly_split_on_dot(input);
  // 2. If the last item in parts is the empty string: return false if parts has one item,
  //    else remove the last item.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  // 3. Let last be the last item in parts.
  const std::u32string_view last = parts.back();
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  if (!last.empty()) {
    bool only_digits = true;
    for (const char32_t c : last) only_digits = only_digits && is_ascii_digit(c);
    if (only_digits) return true;
  }
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

Expected<Ipv4Address, ParseError> parse_ipv4(std::u32string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  std::vector<std::u32string_view> parts = strictly_split_on_dot(input);
  // 2. If the last item in parts is the empty string, remove it when parts has more than one item.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, validation error, return failure.
  if (parts.size() > 4) return Unexpected(ParseError::failure);
  // 4-5. Parse each part as an IPv4 number; any failure is a failure.
  std::vector<std::uint64_t> numbers;
  for (const std::u32string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return Unexpected(ParseError::failure);
    numbers.push_back(*number);
  }
  // 7. If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Unexpected(ParseError::failure);
  }
  // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size), return failure.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Unexpected(ParseError::failure);
  // 9-12. Let ipv4 be the last item, then add each other item n at counter as n × 256^(3 − counter).
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t counter = 0; counter + 1 < numbers.size(); ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  return static_cast<Ipv4Address>(ipv4);
}

std::string serialize_ipv4(Ipv4Address address) {
  // Four decimal numbers, most significant first, joined by ".".
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output += '.';
  }
  return output;
}

}  // namespace velmo::url
