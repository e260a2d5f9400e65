#include "framework/access_check.h"

#include <algorithm>
#include <array>

#include "support/regex_literal.h"
#include "support/url/url.h"

namespace velmo::framework {

namespace {

// The framework's built-in command groups; their commands are named "plugin:<group>|<name>".
constexpr std::array<std::string_view, 10> kFrameworkGroups = {"window", "webview", "event",     "menu", "tray",
                                                               "path",   "image",   "resources", "app",  "updater"};

// A remote pattern is an address followed by "*": it matches every address on exactly
// the pattern's origin whose serialisation begins with the pattern's. An opaque origin is
// the same origin as none, so a pattern on one (a file: or a custom scheme's address)
// matches no frame, and a frame of one is matched by no pattern.
bool matches_remote_pattern(std::string_view pattern, const CallerOrigin& caller) {
  if (pattern.empty() || pattern.back() != '*') return false;
  pattern.remove_suffix(1);
  const auto prefix = url::parse(pattern);
  if (!prefix || !prefix->has_host()) return false;
  if (prefix->origin() != caller.origin) return false;
  return caller.address.starts_with(prefix->href());
}

bool grants_origin(const Capability& capability, const CallerOrigin& caller) {
  if (caller.local) return capability.local;
  return std::any_of(capability.remote_urls.begin(), capability.remote_urls.end(),
                     [&](const std::string& pattern) { return matches_remote_pattern(pattern, caller); });
}

bool contains(const std::vector<std::string>& values, std::string_view wanted) {
  return std::find(values.begin(), values.end(), wanted) != values.end();
}

// The application's commands and the framework's own command groups ("plugin:window|close"
// and the like) are known; any other name is not an access question.
bool is_known_command(const AppConfig& config, std::string_view command) {
  if (contains(config.commands, command)) return true;
  constexpr std::string_view kPluginPrefix = "plugin:";
  if (!command.starts_with(kPluginPrefix)) return false;
  command.remove_prefix(kPluginPrefix.size());
  const auto bar = command.find('|');
  if (bar == std::string_view::npos) return false;
  const auto group = command.substr(0, bar);
  return std::find(kFrameworkGroups.begin(), kFrameworkGroups.end(), group) != kFrameworkGroups.end();
}

}  // namespace

CallerOrigin CallerOrigin::frame(const url::Origin& origin) {
  // The root of a tuple origin: the serialisation of the URL that is the origin alone.
  if (origin.is_opaque()) return CallerOrigin{false, origin, {}};
  return CallerOrigin{false, origin, origin.serialize() + "/"};
}

CallerOrigin CallerOrigin::frame(std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed || parsed->origin().is_opaque()) return CallerOrigin{false, url::Origin(), {}};
  return CallerOrigin{false, parsed->origin(), parsed->href()};
}

std::span<const std::string_view> framework_command_groups() { return kFrameworkGroups; }

std::string frame_address_expression(std::string_view remote_pattern) {
  // As matches_remote_pattern reads a pattern: an address ending in "*", on a host, matching
  // the addresses on its origin that begin with its serialisation.
  if (remote_pattern.empty() || remote_pattern.back() != '*') return {};
  remote_pattern.remove_suffix(1);
  const auto prefix = url::parse(remote_pattern);
  if (!prefix || !prefix->has_host()) return {};
  return "^" + regex_literal(prefix->href());
}

std::vector<std::string> caller_address_expressions(const AppConfig& config) {
  std::vector<std::string> callers;
  for (const Capability& capability : config.capabilities) {
    for (const std::string& pattern : capability.remote_urls) {
      std::string expression = frame_address_expression(pattern);
      if (!expression.empty() && std::find(callers.begin(), callers.end(), expression) == callers.end()) {
        callers.push_back(std::move(expression));
      }
    }
  }
  return callers;
}

AccessDecision check_access(const AppConfig& config, std::string_view command, std::string_view window_label,
                            const Caller& caller) {
  if (!is_known_command(config, command)) return AccessDecision::unknown_command;
  for (const Capability& capability : config.capabilities) {
    if (contains(capability.commands, command) && contains(capability.windows, window_label) &&
        grants_origin(capability, caller.frame) && grants_origin(capability, caller.top_level)) {
      return AccessDecision::allowed;
    }
  }
  return AccessDecision::denied;
}

AccessDecision check_access(const AppConfig& config, std::string_view command, std::string_view window_label,
                            const CallerOrigin& caller) {
  return check_access(config, command, window_label, Caller{caller, caller});
}

}  // namespace velmo::framework
