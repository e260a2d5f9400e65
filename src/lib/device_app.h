// The device app's address, the deep links that name one of its pages, and the rule for
// where the window may navigate.
#pragma once

#include <optional>
#include <string_view>

#include "support/url/url.h"

namespace velmo::lib {

// The device-app origin with the path "/" and nothing else. The origin is a build
// setting checked when the program is configured; should it still fail to parse, the
// program stops with a fatal error naming the device app's address.
const url::Url& device_app_address();

// Maps "velmo-desktop://join?<key>=<uuid>" (key "coach", "session" or "booking") to the
// device-app address with that query; anything else has no target. Pure.
std::optional<url::Url> device_app_link_target(std::string_view link);

// Whether the window may navigate to `target_address`: exactly when it parses with the
// scheme "https".
bool navigation_allowed(std::string_view target_address);

}  // namespace velmo::lib
