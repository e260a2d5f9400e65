// UTF-8 decoding and encoding as the Encoding Standard defines them.
#include "support/url/code_points.h"

namespace velmo::url {

// Converts between UTF-8 bytes and code points. The decoder keeps a partly built code point, the
// continuation bytes needed and seen, and the range allowed for the next byte; ill-formed input
// yields U+FFFD, so decoding has no error result. The encoder chooses one to four bytes by the
// size of the value.
std::u32string utf8_decode(std::string_view bytes) {
  std::u32string output;
  output.reserve(bytes.size());
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  unsigned lower_boundary = 0x80;
  unsigned upper_boundary = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    if (bytes_needed == 0) {
      if (byte <= 0x7F) {
        output.push_back(static_cast<char32_t>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // Narrowed bounds reject overlong forms after E0 and F0, surrogates after ED, and values
        // above U+10FFFF after F4.
        if (byte == 0xE0) lower_boundary = 0xA0;
        if (byte == 0xED) upper_boundary = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower_boundary = 0x90;
        if (byte == 0xF4) upper_boundary = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7;
      } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
        output.push_back(U'\uFFFD');
      }
      continue;
    }
    if (byte < lower_boundary || byte > upper_boundary) {
      // The byte that broke the sequence starts over as a new one.
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
      lower_boundary = 0x80;
      upper_boundary = 0xBF;
      output.push_back(U'\uFFFD');
      // Cancels the loop's increment so this byte is read again: E2 41 gives U+FFFD, then "A". A
      // lead byte came before, so i is at least 1.
      --i;
      continue;
    }
    // A narrowed range holds for the second byte only.
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
    ++bytes_seen;
    if (bytes_seen != bytes_needed) continue;
    output.push_back(code_point);
    code_point = 0;
    bytes_needed = 0;
    bytes_seen = 0;
  }
  // Input cut off mid-sequence adds one U+FFFD, however many of its bytes were read.
  if (bytes_needed != 0) output.push_back(U'\uFFFD');
  return output;
}

// Expects a scalar value, as surrogates are not replaced here. U+20AC becomes E2 82 AC.
void append_utf8(std::string& output, char32_t code_point) {
  if (code_point < 0x80) {
    output.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    output.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    output.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    output.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    output.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::string utf8_encode(std::u32string_view code_points) {
  std::string output;
  output.reserve(code_points.size());
  for (const char32_t c : code_points) append_utf8(output, c);
  return output;
}

std::u32string ascii_to_code_points(std::string_view ascii) {
  std::u32string output;
  output.reserve(ascii.size());
  // Going through unsigned char prevents sign extension where char is signed.
  for (const char c : ascii) output.push_back(static_cast<char32_t>(static_cast<unsigned char>(c)));
  return output;
}

}  // namespace velmo::url
