// ICU's UTS #46 processor behind options named as UTS #46 names them.
#include "support/url/uts46.h"

#include <unicode/uidna.h>

#include <utility>

namespace velmo::url {

namespace {

// Flags that must be fixed when the processor is opened, and error bits that are applied later to
// the result of each conversion.
struct IcuSettings {
  std::uint32_t options = 0;         // flags for uidna_openUTS46
  std::uint32_t ignored_errors = 0;  // UIDNA_ERROR_* bits the options switch off
};

// The one place where UTS #46 options become ICU flags. ICU always runs the hyphen and DNS
// length checks, so switching them off means ignoring the errors they report.
IcuSettings icu_settings(const Uts46Options& options) {
  IcuSettings settings;
  if (options.use_std3_ascii_rules == UseStd3AsciiRules::yes) settings.options |= UIDNA_USE_STD3_RULES;
  if (options.check_bidi == CheckBidi::yes) settings.options |= UIDNA_CHECK_BIDI;
  if (options.check_joiners == CheckJoiners::yes) settings.options |= UIDNA_CHECK_CONTEXTJ;
  // With neither flag set ICU maps transitionally, so "faß.de" becomes "fass.de"; with them the ß
  // is kept and encoded as "xn--fa-hia.de".
  if (options.transitional_processing == TransitionalProcessing::no) {
    settings.options |= UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  }
  if (options.check_hyphens == CheckHyphens::no) {
    settings.ignored_errors |= UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  }
  if (options.verify_dns_length == VerifyDnsLength::no) {
    settings.ignored_errors |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
  return settings;
}

}  // namespace

// Only the flags go to ICU here. The ignored error bits stay in the processor, since ICU has no
// switch for them, and to_ascii applies them.
Expected<Uts46Processor, Uts46Error> Uts46Processor::open(const Uts46Options& options) {
  const IcuSettings settings = icu_settings(options);
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* handle = uidna_openUTS46(settings.options, &status);
  if (U_FAILURE(status) || handle == nullptr) {
    if (handle != nullptr) uidna_close(handle);
    return Unexpected(Uts46Error::open_failed);
  }
  return Uts46Processor(handle, settings.ignored_errors);
}

// The source is left with a null handle, which its destructor skips, so the ICU object is closed
// once.
Uts46Processor::Uts46Processor(Uts46Processor&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), ignored_errors_(other.ignored_errors_) {}

Uts46Processor& Uts46Processor::operator=(Uts46Processor&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) uidna_close(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    ignored_errors_ = other.ignored_errors_;
  }
  return *this;
}

Uts46Processor::~Uts46Processor() {
  if (handle_ != nullptr) uidna_close(handle_);
}

Expected<std::u16string, Uts46Error> Uts46Processor::to_ascii(std::u16string_view domain) const {
  // Half of INT32_MAX keeps both the length and the length plus 64 below within the int32_t that
  // ICU takes.
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 2)) return Unexpected(Uts46Error::processing_failed);
  const auto length = static_cast<int32_t>(domain.size());
  // Encoding can lengthen a name; the 64 spare units let the first attempt succeed for many names.
  std::u16string output(domain.size() + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t written = uidna_nameToASCII(handle_, domain.data(), length, output.data(),
                                              static_cast<int32_t>(output.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second attempt gets a buffer of exactly
    // that size. No room for a terminator is needed: its absence is a warning in ICU, which
    // U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<std::size_t>(written), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return Unexpected(Uts46Error::processing_failed);
    // ICU reports faults in the name through info.errors, while status can still be a success.
    // With check_hyphens off, "-a.example" sets only the leading hyphen bit, the mask clears it
    // and the name is accepted.
    if ((info.errors & ~ignored_errors_) != 0) return Unexpected(Uts46Error::processing_failed);
    output.resize(static_cast<std::size_t>(written));
    return output;
  }
  return Unexpected(Uts46Error::processing_failed);
}

}  // namespace velmo::url
