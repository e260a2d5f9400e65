// The JavaScript API that every frame of every page receives at document start:
// window.velmoDesktop.invoke(command, args) and new window.velmoDesktop.Channel().
// Calls and channel reads travel as fetch requests to the command scheme.
#pragma once

#include <string_view>

namespace velmo::framework::gtk {

// The custom URI scheme that carries command calls and channel messages.
inline constexpr const char* command_scheme = "velmo-ipc";

[[nodiscard]] std::string_view javascript_api();

}  // namespace velmo::framework::gtk
