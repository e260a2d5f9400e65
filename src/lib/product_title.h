// The product title: "Velmo 0.1.2 (build 27)" with the shipped configuration. The window
// title, the tray's tooltip and part of the tray's "open" label.
#pragma once

#include <string>

#include "framework/app_config.h"

namespace velmo::lib {

[[nodiscard]] inline std::string product_title(const framework::AppConfig& config) {
  return "Velmo " + config.version + " (build " + config.build_label + ")";
}

}  // namespace velmo::lib
