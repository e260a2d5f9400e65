#include "browser_sign_in/authorization_policy.h"

#include <algorithm>
#include <utility>

#include "velmo/build_settings.h"

namespace velmo::browser_sign_in {

namespace {

struct Endpoint {
  std::string_view host;
  std::string_view path;
};

constexpr std::size_t kStateLength = 43;

bool is_state_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_allowed_endpoint(std::string_view host, std::string_view path) {
  // The Google OAuth 2.0 authorization endpoint and the Microsoft identity platform v2.0
  // authorization endpoint of the common tenant.
  const Endpoint endpoints[] = {
      {build_settings::google_auth_host, "/o/oauth2/v2/auth"},
      {build_settings::microsoft_auth_host, "/common/oauth2/v2.0/authorize"},
  };
  return std::any_of(std::begin(endpoints), std::end(endpoints),
                     [&](const Endpoint& endpoint) { return endpoint.host == host && endpoint.path == path; });
}

}  // namespace

std::string device_app_address_text() {
  auto address = url::parse(build_settings::device_app_origin);
  return address ? address->href() : std::string();
}

std::optional<AcceptedAuthorization> accept_authorization_address(std::string_view text) {
  // 1. A WHATWG URL, of a length a real address has.
  if (text.size() > kMostAuthorizationAddressLength) return std::nullopt;
  auto address = url::parse(text);
  if (!address) return std::nullopt;
  // 2. One of the two endpoints: the parsed host and the parsed path, byte for byte.
  if (!address->has_host() || !is_allowed_endpoint(address->hostname(), address->pathname())) return std::nullopt;
  // 3. https only.
  if (address->scheme() != "https") return std::nullopt;
  // 4. No explicit port (the parser has already dropped a default one).
  if (address->port_number()) return std::nullopt;
  // 5. No credentials.
  if (!address->username().empty() || !address->password().empty()) return std::nullopt;
  // 6. No fragment, not even an empty one.
  if (address->fragment()) return std::nullopt;

  const auto pairs = url::parse_form_urlencoded(address->query().value_or(std::string()));
  // 7. Some redirect_uri names the device-app address exactly.
  const std::string device_app_address = device_app_address_text();
  const bool redirects_to_device_app = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
    return pair.first == "redirect_uri" && pair.second == device_app_address;
  });
  if (!redirects_to_device_app) return std::nullopt;
  // 8. The first state: 43 bytes of letters, digits, "-" and "_".
  const auto state = std::find_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == "state"; });
  if (state == pairs.end() || state->second.size() != kStateLength ||
      !std::all_of(state->second.begin(), state->second.end(), is_state_byte)) {
    return std::nullopt;
  }
  return AcceptedAuthorization{std::move(*address), state->second};
}

}  // namespace velmo::browser_sign_in
