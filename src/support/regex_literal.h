// Text as a literal inside a regular expression, in the syntax that ECMAScript and WebKit's
// content rules share: every character with a meaning there is escaped with a backslash.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

[[nodiscard]] inline std::string regex_literal(std::string_view text) {
  constexpr std::string_view kSpecial = R"(\^$.*+?()[]{}|)";
  std::string expression;
  expression.reserve(text.size());
  for (const char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) expression += '\\';
    expression += c;
  }
  return expression;
}

}  // namespace velmo
