/*
 * Checks the helpers that carry text across the COM boundary: error codes to readable text,
 * COM-allocated wide strings to UTF-8, and header pairs to one wide block.
 */
#include "framework/win32/webview2/com_text.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cstring>

namespace velmo::framework::win32 {
namespace {

TEST(HresultText, CodeAndTheSystemsText) {
  // The code the loader answers when no runtime is installed.
  const std::string text = hresult_text(static_cast<HRESULT>(0x80070002));
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("0x80070002 (", 0), 0u) << text;
  EXPECT_EQ(text.back(), ')') << text;
  EXPECT_GT(text.size(), std::strlen("0x80070002 ()")) << text;
  // System messages usually end in a line break, which must not reach the text.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(HresultText, CodeAloneWhenTheSystemHasNoText) {
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0xA0FF1234)), "0xA0FF1234");
}

TEST(TakeCoString, ConvertsAndFrees) {
  const wchar_t source[] = L"https://device.example/caf\u00e9";
  // take_co_string takes this allocation over, so the test does not free it.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof source));
  ASSERT_NE(copy, nullptr);
  std::memcpy(copy, source, sizeof source);
  EXPECT_EQ(take_co_string(copy), "https://device.example/caf\xc3\xa9");
  EXPECT_EQ(take_co_string(nullptr), "");
}

// A header with a line break or null, an empty name or a colon in its name is dropped whole, while
// its neighbours stay. CRLF stands between headers, not after the last.
TEST(HeaderBlock, JoinsHeadersAndLeavesOutOnesThatCouldSplit) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::wstring block;
  };
  const Case cases[] = {
      {{}, L""},
      {{{"Content-Type", "application/json"}}, L"Content-Type: application/json"},
      {{{"Access-Control-Allow-Origin", "https://device.example"}, {"Cache-Control", "no-store"}},
       L"Access-Control-Allow-Origin: https://device.example\r\nCache-Control: no-store"},
      {{{"X-A", "one\r\nSet-Cookie: a=b"}, {"X-B", "two"}}, L"X-B: two"},
      {{{"X-A\n", "one"}, {"", "empty"}, {"X:Y", "colon"}, {"X-C", std::string("n\0ul", 4)}}, L""},
      {{{"X-Text", "caf\xc3\xa9"}}, L"X-Text: caf\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(header_block(c.headers), c.block);
}

}  // namespace
}  // namespace velmo::framework::win32
