// The URL Standard's "domain to ASCII".
#include "support/url/idna.h"

#include "support/url/code_points.h"
#include "support/url/uts46.h"

namespace velmo::url {

namespace {

std::u16string to_utf16(std::u32string_view code_points) {
  std::u16string output;
  output.reserve(code_points.size());
  for (const char32_t c : code_points) {
    if (c < 0x10000) {
      output.push_back(static_cast<char16_t>(c));
    } else {
      const char32_t offset = c - 0x10000;
      output.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      output.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  return output;
}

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
  return options;
}

// A processor per strictness, opened once and only read afterwards (ICU allows concurrent use
// of one UIDNA object).
const Expected<Uts46Processor, Uts46Error>& processor_for(BeStrict be_strict) {
  static const Expected<Uts46Processor, Uts46Error> lenient = Uts46Processor::open(url_uts46_options(BeStrict::no));
  static const Expected<Uts46Processor, Uts46Error> strict = Uts46Processor::open(url_uts46_options(BeStrict::yes));
  return be_strict == BeStrict::yes ? strict : lenient;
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
    const auto& processor = processor_for(be_strict);
    if (!processor) return Unexpected(ParseError::failure);
    const auto ascii = processor->to_ascii(to_utf16(domain));
    // 3. If result is a failure value, domain-to-ASCII validation error, return failure.
    if (!ascii) return Unexpected(ParseError::failure);
    result.reserve(ascii->size());
    for (const char16_t unit : *ascii) {
      if (unit > 0x7F) return Unexpected(ParseError::failure);
      result.push_back(static_cast<char>(unit));
    }
  }
  // 4. If result is the empty string, domain-to-ASCII validation error, return failure.
  if (result.empty()) return Unexpected(ParseError::failure);
  return result;
}

}  // namespace velmo::url
