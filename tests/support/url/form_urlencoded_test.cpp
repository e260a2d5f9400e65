// application/x-www-form-urlencoded parsing (on bytes) and serialising.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/url/url.h"

namespace velmo::url {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The input splits at "&" and empty pieces are dropped, so "&&a&&" gives just ("a", ""), while "="
// is one pair of two empty strings. A pair splits at its first "=", so "a=b=c" keeps "b=c" as the
// value. A "%" without two hex digits after it stays as it is.
TEST(FormUrlencoded, Parse) {
  const struct {
    std::string bytes;
    Pairs pairs;
  } cases[] = {
      {"", {}},
      {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
      {"&&a&&", {{"a", ""}}},
      {"=", {{"", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a+b=c+d%2B", {{"a b", "c d+"}}},
      {"q=%E2%82%AC&r=%e2%82%ac", {{"q", "\xE2\x82\xAC"}, {"r", "\xE2\x82\xAC"}}},
      {"a=%zz%4", {{"a", "%zz%4"}}},
      {"a=%26b&c", {{"a", "&b"}, {"c", ""}}},
      // Invalid UTF-8, raw or percent-encoded, becomes U+FFFD once per maximal bad subsequence.
      {"a=%FF", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%E2%82", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%C3(", {{"a", "\xEF\xBF\xBD("}}},
      {"a=\xF0\x9F\x98", {{"a", "\xEF\xBF\xBD"}}},
      {"a=%ED%A0%80", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},  // an encoded surrogate
      {std::string("a=\0b", 4), {{"a", std::string("\0b", 2)}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE("bytes: " + test.bytes);
    // A "+" turns into a space before percent-decoding, not after: "c+d%2B" gives "c d+", with the
    // decoded plus kept.
    EXPECT_EQ(parse_form_urlencoded(test.bytes), test.pairs);
  }
}

// Only letters, digits and "*-._" pass through; a space becomes "+" and other bytes become
// uppercase %XX, so "~" is written %7E here.
TEST(FormUrlencoded, Serialize) {
  const struct {
    Pairs pairs;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"a b", "c&d=e"}, {"f", ""}}, "a+b=c%26d%3De&f="},
      {{{"*-._", "~!'()+,/:;?@"}}, "*-._=%7E%21%27%28%29%2B%2C%2F%3A%3B%3F%40"},
      {{{"q", "\xE2\x82\xAC"}}, "q=%E2%82%AC"},
      {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(serialize_form_urlencoded(test.pairs), test.text);
    // What is serialised parses back to the same pairs (invalid UTF-8 aside).
    if (std::string(test.text).find("EF%BF%BD") == std::string::npos) {
      // The "\xFF" row is left out because its byte was replaced by U+FFFD on the way out and
      // cannot come back.
      EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(test.pairs)), test.pairs);
    }
  }
}

}  // namespace
}  // namespace velmo::url
