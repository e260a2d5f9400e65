// The access check made before every command call: which commands a page may call,
// decided by the calling window's label and the calling frame's origin.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_config.h"
#include "support/url/origin.h"

namespace velmo::framework {

// Who is calling: a page the application serves itself, or a frame on some address.
struct CallerOrigin {
  static CallerOrigin local_context() { return CallerOrigin{true, {}, {}}; }
  // A frame of `origin`, as a request names it.
  static CallerOrigin frame(const url::Origin& origin);
  // A frame on `address`: any URL, or an origin's serialisation.
  static CallerOrigin frame(std::string_view address);

  bool local = false;
  url::Origin origin;  // the frame's origin; opaque for a local context
  // The frame's address as far as it is known: for an origin alone, the address of its
  // root ("https://app.example/"); empty when the origin is opaque.
  std::string address;
};

// A call's caller: the frame that calls and the page in its window's top-level frame. A
// call is granted only when one capability grants both, so a page that is granted gains
// nothing when a page of another origin frames it.
struct Caller {
  CallerOrigin frame;
  CallerOrigin top_level;
};

enum class AccessDecision {
  allowed,          // a capability grants the command here
  denied,           // a known command that no capability grants to this window and origin
  unknown_command,  // not a command the framework knows: for the command handler to answer
};

[[nodiscard]] AccessDecision check_access(const AppConfig& config, std::string_view command,
                                          std::string_view window_label, const Caller& caller);

// The same for a caller that is the top-level frame itself.
[[nodiscard]] AccessDecision check_access(const AppConfig& config, std::string_view command,
                                          std::string_view window_label, const CallerOrigin& caller);

// The names the access check knows are the application's commands (AppConfig::commands)
// and the framework's own commands, named "plugin:<group>|<name>" for one of these groups.
// Any other name is not an access question.
[[nodiscard]] std::span<const std::string_view> framework_command_groups();

// The frames a capability could ever grant a call: one anchored regular expression per
// distinct remote pattern of `config`'s capabilities, in the syntax that ECMAScript and
// WebKit's content rules share. A frame whose address matches none of them is refused
// whatever it calls.
[[nodiscard]] std::vector<std::string> caller_address_expressions(const AppConfig& config);

// The expression for one remote pattern: "https://app.example/*" covers the frames whose
// address begins with "https://app.example/", so it gives "^https://app\.example/". Empty for
// a pattern that matches no address.
[[nodiscard]] std::string frame_address_expression(std::string_view remote_pattern);

}  // namespace velmo::framework
