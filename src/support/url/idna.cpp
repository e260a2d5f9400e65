// The URL Standard's "domain to ASCII".
#include "support/url/idna.h"

#include <utility>

#include "support/url/code_points.h"
#include "support/url/uts46.h"

namespace velmo::url {

namespace {

bool is_ascii(std::u32string_view domain) {
  for (const char32_t c : domain) {
    if (c > 0x7F) return false;
  }
  return true;
}

Uts46Options url_uts46_options(BeStrict be_strict) {
  const bool strict = be_strict == BeStrict::yes;
  Uts46Options options;
  options.check_hyphens = strict ? CheckHyphens::yes : CheckHyphens::no;
  options.check_bidi = CheckBidi::yes;
  options.check_joiners = CheckJoiners::yes;
  options.use_std3_ascii_rules = strict ? UseStd3AsciiRules::yes : UseStd3AsciiRules::no;
  options.transitional_processing = TransitionalProcessing::no;
  options.verify_dns_length = strict ? VerifyDnsLength::yes : VerifyDnsLength::no;
  options.ignore_invalid_punycode = IgnoreInvalidPunycode::no;
  return options;
}

}  // namespace

Expected<std::string, ParseError> domain_to_ascii(std::u32string_view domain, BeStrict be_strict) {
  // 1. If beStrict is false and domain is an ASCII string, result is domain ASCII-lowercased,
  //    which is all UTS #46 mapping does to ASCII; ASCII labels, "xn--" ones included, are not
  //    validated.
  std::string result;
  if (be_strict == BeStrict::no && is_ascii(domain)) {
    result.reserve(domain.size());
    for (const char32_t c : domain) result.push_back(static_cast<char>(ascii_lower(c)));
  } else {
    // 2. Otherwise, let result be the result of running UTS #46 ToASCII with domain and the
    //    options of url_uts46_options.
    auto ascii = to_ascii(domain, url_uts46_options(be_strict));
    // 3. If result is a failure value, domain-to-ASCII validation error, return failure.
    if (!ascii) return Unexpected(ParseError::failure);
    result = std::move(*ascii);
  }
  // 4. If result is the empty string, domain-to-ASCII validation error, return failure.
  if (result.empty()) return Unexpected(ParseError::failure);
  return result;
}

}  // namespace velmo::url
