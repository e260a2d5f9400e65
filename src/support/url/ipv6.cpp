// The IPv6 parser and IPv6 serializer.
#include <optional>
#include <utility>

#include "support/url/code_points.h"
#include "support/url/ip_address.h"

namespace velmo::url {

Expected<Ipv6Address, ParseError> parse_ipv6(std::u32string_view input) {
  constexpr char32_t kEof = 0xFFFFFFFF;
  const auto at = [&](std::size_t index) { return index < input.size() ? input[index] : kEof; };
  // 1-4. address is eight zero pieces; pieceIndex 0; compress null; pointer at the start.
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // 5. If c is ":": remaining must start with ":"; skip both, then compress at the next piece.
  if (at(pointer) == U':') {
    if (at(pointer + 1) != U':') return Unexpected(ParseError::failure);
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (at(pointer) != kEof) {
    // 6.1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
    if (piece_index == 8) return Unexpected(ParseError::failure);
    // 6.2. If c is ":": a second compression is a failure; otherwise compress here.
    if (at(pointer) == U':') {
      if (compress) return Unexpected(ParseError::failure);
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4. Read up to four hex digits into value.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    // 6.5. If c is ".": the rest is an IPv4 address in the last two pieces.
    if (at(pointer) == U'.') {
      if (length == 0) return Unexpected(ParseError::failure);
      pointer -= length;
      if (piece_index > 6) return Unexpected(ParseError::failure);
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == U'.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return Unexpected(ParseError::failure);
          }
        }
        if (!is_ascii_digit(at(pointer))) return Unexpected(ParseError::failure);
        while (is_ascii_digit(at(pointer))) {
          const auto number = static_cast<unsigned>(at(pointer) - U'0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return Unexpected(ParseError::failure);  // a leading zero
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return Unexpected(ParseError::failure);
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return Unexpected(ParseError::failure);
      break;
    }
    // 6.6. Otherwise, if c is ":", skip it; the input must not end there.
    if (at(pointer) == U':') {
      ++pointer;
      if (at(pointer) == kEof) return Unexpected(ParseError::failure);
    } else if (at(pointer) != kEof) {
      // 6.7. Otherwise, if c is not the EOF code point, return failure.
      return Unexpected(ParseError::failure);
    }
    // 6.8-6.9. Set address[pieceIndex] to value and move to the next piece.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. If compress is non-null, move the pieces after it to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if pieceIndex is not 8, return failure.
    return Unexpected(ParseError::failure);
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // 2. Let compress be the index of the first of the longest runs (longer than 1) of zero pieces.
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  // 4. Each piece in lowercase hex without leading zeros, the compressed run as "::".
  constexpr char kHex[] = "0123456789abcdef";
  std::string output;
  bool ignore0 = false;
  for (std::size_t piece_index = 0; piece_index < address.size(); ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output.push_back(kHex[digit]);
        started = true;
      }
    }
    if (piece_index != 7) output.push_back(':');
  }
  return output;
}

}  // namespace velmo::url
