/*
 * Holds the device app's base address and derives from it the pages a deep link may open. A link
 * is checked piece by piece as raw bytes, and only its query is carried over, onto a copy of the
 * base address, so a link cannot change the origin or path.
 */
#include "lib/device_app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/url/code_points.h"
#include "velmo/build_settings.h"

namespace velmo::lib {

namespace {

constexpr std::string_view kLinkPrefix = "velmo-desktop://join";

url::Url parse_device_app_address() {
  auto address = url::parse(std::string(build_settings::device_app_origin) + "/");
  if (!address) {
    std::fprintf(stderr, "Failed to setup app: the device app's address \"%.*s\" is not an absolute URL\n",
                 static_cast<int>(build_settings::device_app_origin.size()), build_settings::device_app_origin.data());
    std::abort();
  }
  address->set_search("");
  return std::move(address).value();
}

// 36 bytes: hex digits with "-" at offsets 8, 13, 18 and 23.
bool is_uuid(std::string_view value) {
  if (value.size() != 36) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const bool dash_position = i == 8 || i == 13 || i == 18 || i == 23;
    const auto c = static_cast<unsigned char>(value[i]);
    if (dash_position ? c != '-' : !url::is_ascii_hex_digit(c)) return false;
  }
  return true;
}

// The offset of "=" is the key's length, which makes the prefix test an exact match: "coaches="
// gives 7 and matches neither seven-letter key.
bool has_known_key(std::string_view query, std::size_t equals) {
  if (equals == 5) return query.starts_with("coach");
  if (equals == 7) return query.starts_with("session") || query.starts_with("booking");
  return false;
}

}  // namespace

const url::Url& device_app_address() {
  // Parsed once, on the first call; later calls return the same object.
  static const url::Url address = parse_device_app_address();
  return address;
}

std::optional<url::Url> device_app_link_target(std::string_view link) {
  const auto question = link.find('?');
  // The first "?" must stand at offset 20, right after the prefix. A link without one gives npos
  // and is turned away here too.
  if (question != kLinkPrefix.size()) return std::nullopt;
  if (link.substr(0, question) != kLinkPrefix) return std::nullopt;
  const std::string_view query = link.substr(question + 1);
  const auto equals = query.find('=');
  if (equals == std::string_view::npos || !has_known_key(query, equals)) return std::nullopt;
  // Everything after the first "=" must be the 36-byte id, so a further parameter or a fragment
  // makes the link invalid.
  if (!is_uuid(query.substr(equals + 1))) return std::nullopt;

  url::Url target = device_app_address();
  target.set_search(query);  // key, "=" and hex digits and dashes pass the query set unchanged
  return target;
}

bool navigation_allowed(std::string_view target_address) {
  const auto target = url::parse(target_address);
  return target && target->scheme() == "https";
}

}  // namespace velmo::lib
