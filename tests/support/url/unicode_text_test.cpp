// Punycode and NFC, the two text transforms under UTS #46 processing.
#include <gtest/gtest.h>

#include <string>

#include "support/url/normalization.h"
#include "support/url/punycode.h"

namespace velmo::url {
namespace {

std::string code_points_of(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) out += "U+" + std::to_string(static_cast<unsigned>(c)) + " ";
  return out;
}

TEST(Punycode, EncodesAndDecodesBothWays) {
  const struct {
    std::u32string text;
    const char* encoded;
  } cases[] = {
      {U"b\u00FCcher", "bcher-kva"},
      {U"m\u00FCnchen", "mnchen-3ya"},
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"kva", "kva-"},  // all basic: the delimiter alone follows
      {U"\U0001F4A9", "ls8h"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.encoded);
    EXPECT_EQ(punycode_encode(test.text), test.encoded);
    EXPECT_EQ(punycode_decode(test.encoded), test.text);
  }
}

TEST(Punycode, RejectsWhatIsNotPunycode) {
  for (const char* encoded : {
           "a-b!",          // a character that is no digit
           "99999999999",   // a number beyond 32 bits
           "zzzzzzzzzzzz",  // likewise
           "t",             // a number whose last digit needs a successor
           "\xC3\xA9-kva",  // a basic part that is not ASCII
       }) {
    SCOPED_TRACE(encoded);
    EXPECT_FALSE(punycode_decode(encoded).has_value());
  }
}

TEST(Punycode, RefusesInputBeyondItsLimits) {
  const std::u32string longest_label(kMaxPunycodeEncodeInput, U'\u00E9');
  const auto encoded = punycode_encode(longest_label);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_LE(encoded->size(), kMaxPunycodeDecodeInput);
  EXPECT_EQ(punycode_decode(*encoded), longest_label);
  EXPECT_FALSE(punycode_encode(longest_label + U'\u00E9').has_value());
  EXPECT_FALSE(punycode_decode(std::string(kMaxPunycodeDecodeInput + 1, 'a')).has_value());
}

TEST(Normalization, ComposesReordersAndKeepsExclusions) {
  const struct {
    std::u32string input;
    std::u32string nfc;
  } cases[] = {
      {U"e\u0301", U"\u00E9"},
      {U"\u1E0B\u0323", U"\u1E0D\u0307"},                  // reordered, then composed with the mark below
      {U"a\u0328\u0301", U"\u0105\u0301"},                 // ogonek composes; the acute after it is blocked
      {U"\u00C1\u0301", U"\u00C1\u0301"},                  // nothing composes with two acutes
      {U"\u212B", U"\u00C5"},                              // a singleton decomposition
      {U"\u0958", U"\u0915\u093C"},                        // excluded from composition
      {U"\u1100\u1161\u11A8", U"\uAC01"},                  // Hangul jamo to a syllable
      {U"\uAC00\u11A8", U"\uAC01"},                        // an LV syllable and a trailing jamo
      {U"\u0B47\u0B3E", U"\u0B4B"},                        // two starters that compose
      {U"x\u0323\u0302\u0301y", U"x\u0323\u0302\u0301y"},  // no composite: order only
      {U"plain ascii", U"plain ascii"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(code_points_of(test.input));
    EXPECT_EQ(code_points_of(to_nfc(test.input)), code_points_of(test.nfc));
    EXPECT_TRUE(is_nfc(test.nfc));
    EXPECT_EQ(is_nfc(test.input), test.input == test.nfc);
  }
}

}  // namespace
}  // namespace velmo::url
