// Fuzzes the URL parser and the form-urlencoded codec. The input is a URL, or a base URL, a
// newline and a URL relative to it. Checks, beyond the sanitizers: a parsed URL's href parses
// again to the same href; the pathname and search setters keep href stable the same way; and
// serialising parsed form pairs and parsing them again gives the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url/url.h"

namespace {

using velmo::url::Url;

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

  const auto pairs = velmo::url::parse_form_urlencoded(bytes);
  if (velmo::url::parse_form_urlencoded(velmo::url::serialize_form_urlencoded(pairs)) != pairs) std::abort();
  return 0;
}
