// The product title: "Velmo 0.1.2 (build 27)" with the shipped configuration. The window
// title, the tray's tooltip and part of the tray's "open" label.
#pragma once

#include <string>
#include <string_view>

#include "framework/app_config.h"

namespace velmo::lib {

// The product's name where the system lists the program: the tray icon's window, the
// sound server's clients.
inline constexpr std::string_view kProductName = "Velmo";

[[nodiscard]] inline std::string product_title(const framework::AppConfig& config) {
  return std::string(kProductName) + " " + config.version + " (build " + config.build_label + ")";
}

}  // namespace velmo::lib
