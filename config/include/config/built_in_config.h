// The built-in configuration document, compiled into the program.
#pragma once

#include <string_view>

namespace velmo::config {

// The configuration as JSON text, with the build settings already filled in.
std::string_view built_in_config_json();

}  // namespace velmo::config
