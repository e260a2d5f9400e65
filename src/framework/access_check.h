// The access check made before every command call: which commands a page may call,
// decided by the calling window's label and the calling frame's origin.
#pragma once

#include <string>
#include <string_view>

#include "framework/app_config.h"

namespace velmo::framework {

// Who is calling: a page the application serves itself, or a frame on some address.
struct CallerOrigin {
  static CallerOrigin local_context() { return CallerOrigin{true, {}}; }
  static CallerOrigin frame(std::string address) { return CallerOrigin{false, std::move(address)}; }

  bool local = false;
  std::string address;  // the frame's origin (as an Origin header gives it) or any URL on it
};

enum class AccessDecision {
  allowed,          // a capability grants the command here
  denied,           // a known command that no capability grants to this window and origin
  unknown_command,  // not a command the framework knows: for the command handler to answer
};

[[nodiscard]] AccessDecision check_access(const AppConfig& config, std::string_view command,
                                          std::string_view window_label, const CallerOrigin& caller);

}  // namespace velmo::framework
