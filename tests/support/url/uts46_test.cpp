// The UTS #46 options: the URL's lenient options and strict ones differ exactly where
// UTS #46 says they should.
#include <gtest/gtest.h>

#include <string>

#include "support/url/idna.h"
#include "support/url/uts46.h"

namespace velmo::url {
namespace {

TEST(Uts46, OptionsChangeWhatIsAccepted) {
  const struct {
    std::u32string domain;
    const char* lenient;  // nullptr for failure
    bool strict_accepts;
  } cases[] = {
      {U"b\u00FCcher.de", "xn--bcher-kva.de", true},
      {U"-x.\u00DF", "-x.xn--zca", false},        // CheckHyphens
      {U"ab--c.\u00DF", "ab--c.xn--zca", false},  // CheckHyphens: hyphens in 3rd and 4th place
      {U"x..\u00DF", "x..xn--zca", false},        // VerifyDnsLength: empty label
      {U"a_b.\u00DF", "a_b.xn--zca", false},      // UseSTD3ASCIIRules
      {U"fa\u00DF.de", "xn--fa-hia.de", true},    // nontransitional: ß is kept
      {U"\u200D.example", nullptr, false},        // CheckJoiners
      {U"\u064Aa", nullptr, false},               // CheckBidi
      {U"xn--a.\u00DF", nullptr, false},          // invalid Punycode
      {U"\uFFFD.com", nullptr, false},
      {U"\u05D0\u05D1.com", "xn--4dbc.com", true},             // a bidi domain name with a left-to-right label
      {U"\u05D0.1", nullptr, false},                           // CheckBidi: a label may not start with a digit
      {U"\u05D0\u0300.com", "xn--ksa35l.com", true},           // right-to-left, ending in a mark
      {U"\u0627\u06611", nullptr, false},                      // CheckBidi: Arabic-Indic and European digits
      {U"\u0915\u094D\u200D\u0937", "xn--11b2ezcw70k", true},  // CheckJoiners: a joiner after a virama
      {U"\u0628\u200C\u0628", "xn--ngba799q", true},           // a non-joiner between joining letters
      {U"a\u200Cb.\u00E9", nullptr, false},                    // CheckJoiners: a non-joiner between Latin ones
      {U"\u0301a.com", nullptr, false},                        // a label starting with a combining mark
      {U"\u00E9.xn--ab-", nullptr, false},                     // an xn-- label that decodes to ASCII only
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lenient ? test.lenient : "(fails)");
    const auto lenient = domain_to_ascii(test.domain, BeStrict::no);
    if (test.lenient == nullptr) {
      EXPECT_FALSE(lenient.has_value());
    } else {
      ASSERT_TRUE(lenient.has_value());
      EXPECT_EQ(*lenient, test.lenient);
    }
    EXPECT_EQ(domain_to_ascii(test.domain, BeStrict::yes).has_value(), test.strict_accepts);
  }
}

// ToASCII's result, or "(failure)".
std::string ascii_or_failure(const std::u32string& domain, const Uts46Options& options) {
  const auto ascii = to_ascii(domain, options);
  return ascii ? *ascii : "(failure)";
}

TEST(Uts46, ToUnicodeDecodesAndTransitionalProcessingMapsDeviations) {
  Uts46Options options;
  const auto decoded = to_unicode(U"xn--bcher-kva.XN--FA-HIA.de", options);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, U"b\u00FCcher.fa\u00DF.de");
  EXPECT_FALSE(to_unicode(U"xn--a.de", options).has_value());

  EXPECT_EQ(ascii_or_failure(U"Fa\u00DF.de", options), "xn--fa-hia.de");
  options.transitional_processing = TransitionalProcessing::yes;
  EXPECT_EQ(ascii_or_failure(U"Fa\u00DF.de", options), "fass.de");
  // A deviation that Punycode carries is still valid: "xn--" labels are always checked
  // nontransitionally.
  EXPECT_EQ(ascii_or_failure(U"xn--fa-hia.de", options), "xn--fa-hia.de");
}

TEST(Uts46, VerifyDnsLengthCountsLabelsAndTheNameButNotTheRoot) {
  const Uts46Options options;  // VerifyDnsLength on
  const std::u32string label63(63, U'a');
  EXPECT_TRUE(to_ascii(label63 + U".com.", options).has_value());
  EXPECT_FALSE(to_ascii(label63 + U"a.com", options).has_value());
  std::u32string name;
  while (name.size() < 253) name += U"abcdefghi.";
  name.resize(253);
  EXPECT_TRUE(to_ascii(name, options).has_value());
  EXPECT_TRUE(to_ascii(name + U".", options).has_value());
  EXPECT_FALSE(to_ascii(name + U"x", options).has_value());
  EXPECT_FALSE(to_ascii(U"", options).has_value());
}

}  // namespace
}  // namespace velmo::url
