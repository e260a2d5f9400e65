/*
 * Reads a semantic version by cutting its text from the back: the build part after the first "+",
 * then the pre-release after the first "-", and what is left must be exactly three numbers. Any
 * part that breaks the grammar makes the whole parse return nullopt, so a parsed version holds
 * only valid identifiers. The comparison and the text output rely on that: neither checks the
 * identifiers again.
 */
#include "framework/updater/version.h"

#include <algorithm>
#include <charconv>

namespace velmo::framework::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// <numeric identifier>: "0", or digits without a leading zero.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_numeric(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number above the 64-bit range sets `error`, so such a version is refused instead of wrapping
  // round.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    // Without a separator `at` is npos and the rest becomes the last part. Empty parts are kept,
    // so "1..2" gives "1", "" and "2", and the callers can refuse the empty one.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Dot-separated identifiers of a pre-release or build part; none may be empty.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> identifiers;
  for (const auto part : split(text, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return std::nullopt;
    // Only pre-release numbers are held to this: "1.0.0-01" is refused, while "1.0.0+01" and
    // "1.0.0-01a" pass.
    if (pre_release && is_numeric(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
    identifiers.emplace_back(part);
  }
  return identifiers;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += '.';
    joined += part;
  }
  return joined;
}

// Section 11.4: numeric identifiers compare numerically and below alphanumeric ones,
// alphanumeric ones compare in ASCII order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // With equal signs of magnitude ruled out, more digits mean a larger number: "9" is below "10"
    // because 1 < 2. Nothing is converted, so identifiers of any length compare without overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  // The build part has to come off first, since it may hold hyphens: in "1.0.0+a-b" the "-" starts
  // no pre-release. A second "+" stays in the build text and is refused there.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build_ = std::move(*build);
    text = text.substr(0, plus);
  }
  // Later hyphens belong to the identifiers: "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre_release = parse_identifiers(text.substr(dash + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release_ = std::move(*pre_release);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major_ = *major;
  version.minor_ = *minor;
  version.patch_ = *patch;
  return version;
}

std::string Version::text() const {
  std::string text = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
  if (!pre_release_.empty()) text += "-" + join(pre_release_);
  if (!build_.empty()) text += "+" + join(build_);
  return text;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto order = a.major_ <=> b.major_; order != 0) return order;
  if (const auto order = a.minor_ <=> b.minor_; order != 0) return order;
  if (const auto order = a.patch_ <=> b.patch_; order != 0) return order;
  // 11.3: a version with a pre-release has lower precedence than the normal version.
  if (a.pre_release_.empty() != b.pre_release_.empty()) {
    return a.pre_release_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // For "alpha" against "alpha.1" only one field is shared and it is equal, so the sizes 1 and 2
  // decide and "alpha" is lower.
  const auto common = std::min(a.pre_release_.size(), b.pre_release_.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a.pre_release_[i], b.pre_release_[i]); order != 0) return order;
  }
  // 11.4.4: a larger set of pre-release fields has higher precedence when all before are equal.
  return a.pre_release_.size() <=> b.pre_release_.size();
}

}  // namespace velmo::framework::updater
