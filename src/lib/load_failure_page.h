// The window's own page for a device-app page that could not be loaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::lib {

// A whole HTML document for a failed load of `failed_address`: the product's name, what
// happened in plain words and a "Try again" link to that address. Only for an address on
// the device-app origin; nullopt for any other, which keeps the webview's own error page.
[[nodiscard]] std::optional<std::string> load_failure_page(std::string_view failed_address);

}  // namespace velmo::lib
