// Which OAuth 2.0 authorization addresses the shell opens in the browser: only the
// authorization endpoints of the two configured identity providers, over https, with the
// device-app address as redirect_uri and a well-formed state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.h"

namespace velmo::browser_sign_in {

struct AcceptedAuthorization {
  url::Url address;   // the authorization address as parsed
  std::string state;  // the value of its first `state` pair
};

// The longest authorization address taken; real ones are a few kilobytes at most, and the
// URL parser never sees a longer text (its cost grows faster than the length for some hosts).
inline constexpr std::size_t kMostAuthorizationAddressLength = 16 * 1024;

// The address and its state when every rule holds; nullopt at the first rule that fails.
[[nodiscard]] std::optional<AcceptedAuthorization> accept_authorization_address(std::string_view text);

// The device-app address as the URL parser serialises the bare origin (with a single "/").
[[nodiscard]] std::string device_app_address_text();

}  // namespace velmo::browser_sign_in
