// The configuration compiled into the program: the built-in document, and what the
// framework needs to know of the product beside it (the JavaScript API's names, the
// updater's names, the certificate a development build trusts, the share sheet's texts),
// from the build settings.
#pragma once

#include <string>
#include <string_view>

#include "framework/app_config.h"
#include "support/expected.h"

namespace velmo::lib {

// The name of the JavaScript API's object on `window`, and the scheme its calls travel on.
inline constexpr std::string_view kJavascriptGlobal = "velmoDesktop";
inline constexpr std::string_view kCommandScheme = "velmo-ipc";

// Fills in what the built-in document does not carry. Pure; for tests of other documents.
void add_product_identity(framework::AppConfig& config);

// The built-in document, parsed, with the product's identity added.
[[nodiscard]] Expected<framework::AppConfig, std::string> load_built_in_config();

}  // namespace velmo::lib
