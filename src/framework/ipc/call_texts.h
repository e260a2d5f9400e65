// The texts a call is rejected with before it reaches the command handler.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::framework::ipc {

[[nodiscard]] std::string not_allowed_text(std::string_view command);
[[nodiscard]] std::string unreadable_arguments_text(std::string_view command);
[[nodiscard]] std::string arguments_not_json_text(std::string_view command);
[[nodiscard]] std::string arguments_too_large_text(std::string_view command, std::size_t most_bytes);
[[nodiscard]] std::string arguments_too_deep_text(std::string_view command);

}  // namespace velmo::framework::ipc
