// The UTS #46 options reach ICU: the URL's lenient options and strict ones differ exactly where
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

TEST(Uts46, ProcessorOwnsItsHandleAcrossMoves) {
  auto opened = Uts46Processor::open(Uts46Options{});
  ASSERT_TRUE(opened.has_value());
  Uts46Processor moved = std::move(*opened);
  Uts46Processor target = std::move(moved);
  const auto ascii = target.to_ascii(u"B\u00FCcher.de");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(*ascii, u"xn--bcher-kva.de");
}

}  // namespace
}  // namespace velmo::url
