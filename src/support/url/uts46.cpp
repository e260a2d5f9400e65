// UTS #46 processing: map, normalise, break into labels, convert and validate each label,
// then the bidi check across the domain name; ToASCII adds Punycode and the DNS lengths.
#include "support/url/uts46.h"

#include <vector>

#include "support/url/label_rules.h"
#include "support/url/normalization.h"
#include "support/url/punycode.h"
#include "support/url/unicode_tables.h"

namespace velmo::url {

namespace {

using unicode::IdnaStatus;

constexpr std::u32string_view kAcePrefix = U"xn--";
constexpr std::size_t kMaxLabelLength = 63;
constexpr std::size_t kMaxDomainLength = 253;

bool is_ascii(std::u32string_view text) {
  for (const char32_t c : text) {
    if (c > 0x7F) return false;
  }
  return true;
}

// 1. Map each code point by its status in the IDNA mapping table. Disallowed code points stay
//    for validation to reject.
std::u32string map(std::u32string_view domain, TransitionalProcessing transitional) {
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (const char32_t c : domain) {
    if (c < 0x80) {  // ASCII is valid but for the capitals, which map to small letters
      mapped.push_back(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
      continue;
    }
    switch (unicode::idna_status(c)) {
      case IdnaStatus::mapped: {
        const auto mapping = unicode::idna_mapping(c);
        mapped.append(mapping.begin(), mapping.end());
        break;
      }
      case IdnaStatus::deviation:
        if (transitional == TransitionalProcessing::yes) {
          const auto mapping = unicode::idna_mapping(c);
          mapped.append(mapping.begin(), mapping.end());
        } else {
          mapped.push_back(c);
        }
        break;
      case IdnaStatus::ignored:
        break;
      case IdnaStatus::valid:
      case IdnaStatus::disallowed:
        mapped.push_back(c);
        break;
    }
  }
  return mapped;
}

bool is_std3_ascii(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-'; }

// The validity criteria of a label but NFC (see process) and the bidi rule, which needs the
// whole name.
bool is_valid_label(std::u32string_view label, const Uts46Options& options, TransitionalProcessing transitional) {
  if (label.empty()) return true;  // empty labels are VerifyDnsLength's business
  if (options.check_hyphens == CheckHyphens::yes) {
    // 2. No hyphen-minus in both the third and the fourth position.
    if (label.size() >= 4 && label[2] == U'-' && label[3] == U'-') return false;
    // 3. No hyphen-minus at the start or the end.
    if (label.front() == U'-' || label.back() == U'-') return false;
  } else if (label.starts_with(kAcePrefix)) {
    // 3. Without CheckHyphens, the label must not begin with "xn--".
    return false;
  }
  // 5. The label must not begin with a combining mark.
  if (unicode::is_mark(label.front())) return false;
  for (const char32_t c : label) {
    // 4. No full stop (one can come out of Punycode).
    if (c == U'.') return false;
    // 6. Each code point valid, or a deviation under nontransitional processing; with
    //    UseSTD3ASCIIRules, ASCII only as letters, digits and hyphen-minus.
    if (c < 0x80) {
      if (c >= U'A' && c <= U'Z') return false;  // capitals are mapped, not valid
      if (options.use_std3_ascii_rules == UseStd3AsciiRules::yes && !is_std3_ascii(c)) return false;
      continue;
    }
    const IdnaStatus status = unicode::idna_status(c);
    const bool allowed =
        status == IdnaStatus::valid || (status == IdnaStatus::deviation && transitional == TransitionalProcessing::no);
    if (!allowed) return false;
  }
  // 7. CheckJoiners: the CONTEXTJ rules.
  return options.check_joiners == CheckJoiners::no || satisfies_joiner_rules(label);
}

// The result of processing: the labels, views into the normalised name or into the decodings
// of its "xn--" labels. It holds what its views point into, and so is neither copied nor moved.
struct Processed {
  Processed() = default;
  Processed(const Processed&) = delete;
  Processed& operator=(const Processed&) = delete;

  std::u32string normalized;
  std::vector<std::u32string> decoded;  // reserved once: growing would move what views see
  std::vector<std::u32string_view> labels;
  bool failed = false;
};

// The processing steps of UTS #46, section 4; failed records whether any error occurred.
void process(std::u32string_view domain, const Uts46Options& options, Processed& result) {
  // 1-2. Map, then normalise to NFC.
  result.normalized = to_nfc(map(domain, options.transitional_processing));
  // 3. Break into labels at U+002E FULL STOP.
  const std::u32string_view normalized = result.normalized;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = normalized.find(U'.', start);
    result.labels.push_back(normalized.substr(start, dot == std::u32string_view::npos ? dot : dot - start));
    if (dot == std::u32string_view::npos) break;
    start = dot + 1;
  }
  result.decoded.reserve(result.labels.size());
  // 4. Convert and validate each label.
  for (std::u32string_view& label : result.labels) {
    if (!label.starts_with(kAcePrefix)) {
      if (!is_valid_label(label, options, options.transitional_processing)) result.failed = true;
      continue;
    }
    // An "xn--" label must be ASCII Punycode of a non-ASCII label valid under nontransitional
    // processing.
    if (!is_ascii(label)) {
      result.failed = true;
      continue;
    }
    const std::string encoded(label.begin() + static_cast<std::ptrdiff_t>(kAcePrefix.size()), label.end());
    auto decoded = punycode_decode(encoded);
    if (!decoded) {
      if (options.ignore_invalid_punycode == IgnoreInvalidPunycode::no) result.failed = true;
      continue;
    }
    label = result.decoded.emplace_back(std::move(*decoded));
    // Validity criterion 1, NFC, holds by construction for the other labels: they are pieces,
    // split at a starter, of a normalised string.
    if (label.empty() || is_ascii(label) || !is_nfc(label) ||
        !is_valid_label(label, options, TransitionalProcessing::no)) {
      result.failed = true;
    }
  }
  // 4.1 criterion 8. CheckBidi: in a bidi domain name every label satisfies the Bidi Rule.
  if (options.check_bidi == CheckBidi::yes && !result.failed) {
    bool bidi_domain = false;
    for (const std::u32string_view label : result.labels) bidi_domain = bidi_domain || has_right_to_left(label);
    if (bidi_domain) {
      for (const std::u32string_view label : result.labels) {
        if (!satisfies_bidi_rule(label)) result.failed = true;
      }
    }
  }
}

}  // namespace

Expected<std::string, Uts46Error> to_ascii(std::u32string_view domain, const Uts46Options& options) {
  // 1. Apply the processing steps; any error is a failure.
  Processed processed;
  process(domain, options, processed);
  if (processed.failed) return Unexpected(Uts46Error::processing_failed);
  // 2. Convert each non-ASCII label to "xn--" and its Punycode.
  std::string result;
  result.reserve(processed.normalized.size() + 16);
  for (std::size_t i = 0; i < processed.labels.size(); ++i) {
    const std::u32string_view label = processed.labels[i];
    if (i > 0) result.push_back('.');
    const std::size_t label_start = result.size();
    if (is_ascii(label)) {
      for (const char32_t c : label) result.push_back(static_cast<char>(c));
    } else {
      const auto encoded = punycode_encode(label);
      if (!encoded) return Unexpected(Uts46Error::processing_failed);
      result += "xn--";
      result += *encoded;
    }
    // 3. VerifyDnsLength: every label but a final root label from 1 to 63 long.
    const std::size_t length = result.size() - label_start;
    const bool root_label = i + 1 == processed.labels.size() && i > 0 && label.empty();
    if (options.verify_dns_length == VerifyDnsLength::yes && !root_label && (length == 0 || length > kMaxLabelLength)) {
      return Unexpected(Uts46Error::processing_failed);
    }
  }
  // 3. VerifyDnsLength: the name without its root label from 1 to 253 long.
  if (options.verify_dns_length == VerifyDnsLength::yes) {
    const std::size_t length = !result.empty() && result.back() == '.' ? result.size() - 1 : result.size();
    if (length == 0 || length > kMaxDomainLength) return Unexpected(Uts46Error::processing_failed);
  }
  return result;
}

Expected<std::u32string, Uts46Error> to_unicode(std::u32string_view domain, const Uts46Options& options) {
  Processed processed;
  process(domain, options, processed);
  if (processed.failed) return Unexpected(Uts46Error::processing_failed);
  std::u32string result;
  for (std::size_t i = 0; i < processed.labels.size(); ++i) {
    if (i > 0) result.push_back(U'.');
    result += processed.labels[i];
  }
  return result;
}

}  // namespace velmo::url
