// The JavaScript API that every frame of every page receives at document start:
// window.<global>.invoke(command, args) and new window.<global>.Channel(). Calls and
// channel reads travel as fetch requests to the command scheme.
#pragma once

#include <string>
#include <string_view>

namespace velmo::framework::ipc {

// The names the page sees: the global object and the scheme its requests go to.
struct ProtocolNames {
  std::string global;  // for example "velmoDesktop"
  std::string scheme;  // for example "velmo-ipc"
};

// The script text for `names`.
[[nodiscard]] std::string javascript_api(const ProtocolNames& names);

}  // namespace velmo::framework::ipc
