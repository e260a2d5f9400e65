// Fuzzes the URL parser and the form-urlencoded codec. The input is a URL, or a base URL, a
// newline and a URL relative to it. Checks, beyond the sanitizers: a parsed URL's href parses
// again to the same href; the pathname and search setters keep href stable the same way; and
// serialising parsed form pairs and parsing them again gives the same pairs; and, the input
// taken as a domain, UTS #46 ToASCII with the URL's options gives a name that ToASCII keeps as
// it is and that ToUnicode reads as it reads the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/url/code_points.h"
#include "support/url/url.h"
#include "support/url/uts46.h"

namespace {

using velmo::url::Url;

void check_to_ascii_is_stable(std::string_view bytes) {
  velmo::url::Uts46Options options;
  options.check_hyphens = velmo::url::CheckHyphens::no;
  options.use_std3_ascii_rules = velmo::url::UseStd3AsciiRules::no;
  options.verify_dns_length = velmo::url::VerifyDnsLength::no;
  const std::u32string domain = velmo::url::utf8_decode(bytes);
  const auto ascii = velmo::url::to_ascii(domain, options);
  if (!ascii) return;
  const std::u32string ascii_domain = velmo::url::ascii_to_code_points(*ascii);
  const auto again = velmo::url::to_ascii(ascii_domain, options);
  if (!again || *again != *ascii) std::abort();
  const auto unicode = velmo::url::to_unicode(domain, options);
  const auto unicode_of_ascii = velmo::url::to_unicode(ascii_domain, options);
  if (!unicode || !unicode_of_ascii || *unicode != *unicode_of_ascii) std::abort();
}

void check_reparses_to_same_href(const Url& url) {
  const std::string href = url.href();
  const auto again = velmo::url::parse(href);
  if (!again || again->href() != href) std::abort();
  (void)url.origin();
  (void)url.host();
  (void)url.port_number();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) {
    if (const auto url = velmo::url::parse(bytes)) check_reparses_to_same_href(*url);
  } else if (const auto base = velmo::url::parse(bytes.substr(0, newline))) {
    check_reparses_to_same_href(*base);
    const std::string_view relative = bytes.substr(newline + 1);
    if (const auto url = velmo::url::parse(relative, &*base)) {
      check_reparses_to_same_href(*url);
      Url changed = *url;
      changed.set_pathname(relative);
      check_reparses_to_same_href(changed);
      changed.set_search(relative);
      check_reparses_to_same_href(changed);
    }
  }

  check_to_ascii_is_stable(bytes);

  const auto pairs = velmo::url::parse_form_urlencoded(bytes);
  if (velmo::url::parse_form_urlencoded(velmo::url::serialize_form_urlencoded(pairs)) != pairs) std::abort();
  return 0;
}
