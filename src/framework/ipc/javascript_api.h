// The JavaScript API that every frame of every page receives at document start:
// window.<global>.invoke(command, args) and new window.<global>.Channel(). Calls and
// channel reads travel as fetch requests to the command scheme.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo::framework::ipc {

// The names the page sees: the global object and the scheme its requests go to.
struct ProtocolNames {
  std::string global;  // for example "appDesktop"
  std::string scheme;  // for example "app-ipc"
  // Whether the webview hands a response's body to the page as it arrives; where it does
  // not, channels are read in batches only.
  bool bodies_stream = true;
  // The application's own command names (AppConfig::commands), which the page's API knows
  // beside the framework's command groups.
  std::vector<std::string> commands = {};
};

// The script text for `names`. Only a frame whose address matches one of
// `caller_expressions` (caller_address_expressions of the access check) can be granted a
// call; in every other frame the API answers each call itself, at once, with the text the
// shell's access check would give, and sends nothing (where the webview can, it also stops
// such a frame's own requests to the scheme before they leave the page).
[[nodiscard]] std::string javascript_api(const ProtocolNames& names,
                                         const std::vector<std::string>& caller_expressions);

}  // namespace velmo::framework::ipc
