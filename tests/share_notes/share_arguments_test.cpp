#include "share_notes/share_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velmo::share_notes {
namespace {

// U+3000 takes the three-byte branch: 0xE0 | 3, then 0x80 twice, giving E3 80 80.
std::string utf8(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

// The code points of the White_Space property in the Unicode character database (PropList.txt),
// unchanged since Unicode 6.3.
constexpr char32_t kWhiteSpace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// The blank test must agree with the Unicode character database on every code point:
// each White_Space character alone is blank, every other character is not.
TEST(ShareArguments, BlankMeansExactlyTheWhiteSpaceProperty) {
  int white_space_characters = 0;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const bool white_space =
        std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), code_point) != std::end(kWhiteSpace);
    white_space_characters += white_space ? 1 : 0;
    if (is_blank(utf8(code_point)) != white_space) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code_point) << " white space: " << white_space;
    }
  }
  EXPECT_EQ(white_space_characters, 25);
}

TEST(ShareArguments, MalformedUtf8IsNotBlank) {
  for (const std::string input : {"\xC2", "\xE2\x80", "\x80", "\xE3\x80\x80\xE3\x80", " \xFF "}) {
    SCOPED_TRACE(testing::PrintToString(input));
    EXPECT_FALSE(is_blank(input));
  }
}

}  // namespace
}  // namespace velmo::share_notes
