#include "support/win32/wide_string.h"

#include <gtest/gtest.h>

namespace velmo::win32 {
namespace {

TEST(WideString, Utf16ToUtf8KeepsLoneSurrogatesRecognisable) {
  struct Case {
    std::wstring utf16;
    std::string utf8;
  };
  // D83C DFB5 joins into U+1F3B5 and four bytes. In D800 D800 DC00 the first unit has no partner,
  // so it is written alone and the other two form U+10000.
  const Case cases[] = {
      {L"", ""},
      {L"velmo-desktop://join", "velmo-desktop://join"},
      {L"caf\u00e9 \u2026", "caf\xC3\xA9 \xE2\x80\xA6"},
      {std::wstring{wchar_t(0xD83C), wchar_t(0xDFB5)}, "\xF0\x9F\x8E\xB5"},  // a pair: one code point
      {std::wstring{L'a', wchar_t(0xD800)}, "a\xED\xA0\x80"},                // high surrogate at the end
      {std::wstring{wchar_t(0xDC00), L'b'},
       "\xED\xB0\x80"
       "b"},  // low surrogate alone
      {std::wstring{wchar_t(0xD800), wchar_t(0xD800), wchar_t(0xDC00)}, "\xED\xA0\x80\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(to_utf8(c.utf16), c.utf8);
  }
}

TEST(WideString, Utf8ToUtf16ReplacesWhatIsNotUtf8) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  // The literal is split after \xFF because "b" is a hex digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {"", L""},
      {"Velmo updates", L"Velmo updates"},
      {"caf\xC3\xA9", L"caf\u00e9"},
      {"\xF0\x9F\x8E\xB5", std::wstring{wchar_t(0xD83C), wchar_t(0xDFB5)}},
      {"a\xFF"
       "b",
       L"a\uFFFDb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(to_wide(c.utf8), c.utf16);
  }
}

}  // namespace
}  // namespace velmo::win32
