// UTS #46 processing (Unicode IDNA Compatibility Processing): ToASCII and ToUnicode, with
// options named as UTS #46 names them, over the library's own Unicode tables.
#pragma once

#include <string>
#include <string_view>

#include "support/expected.h"

namespace velmo::url {

enum class CheckHyphens { no, yes };
enum class CheckBidi { no, yes };
enum class CheckJoiners { no, yes };
enum class UseStd3AsciiRules { no, yes };
enum class TransitionalProcessing { no, yes };
enum class VerifyDnsLength { no, yes };
enum class IgnoreInvalidPunycode { no, yes };

struct Uts46Options {
  CheckHyphens check_hyphens = CheckHyphens::yes;
  CheckBidi check_bidi = CheckBidi::yes;
  CheckJoiners check_joiners = CheckJoiners::yes;
  UseStd3AsciiRules use_std3_ascii_rules = UseStd3AsciiRules::yes;
  TransitionalProcessing transitional_processing = TransitionalProcessing::no;
  VerifyDnsLength verify_dns_length = VerifyDnsLength::yes;
  IgnoreInvalidPunycode ignore_invalid_punycode = IgnoreInvalidPunycode::no;
};

enum class Uts46Error { processing_failed };

// ToASCII of a domain name (scalar values): its labels mapped, normalised, checked and, where
// not ASCII, Punycode-encoded with the "xn--" prefix; an error when any check the options ask
// for fails.
Expected<std::string, Uts46Error> to_ascii(std::u32string_view domain, const Uts46Options& options);
// ToUnicode of a domain name: its labels mapped, normalised, checked and "xn--" labels
// decoded; an error when any check the options ask for fails (VerifyDnsLength does not apply).
Expected<std::u32string, Uts46Error> to_unicode(std::u32string_view domain, const Uts46Options& options);

}  // namespace velmo::url
