// A call's arguments: the JSON text of the request body turned into a value, with limits a
// page cannot push the shell past.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/expected.h"

namespace velmo::framework::ipc {

// The body of one call is at most this large; far above what any command takes.
inline constexpr std::size_t max_arguments_size = 1024 * 1024;

// Arrays and objects inside each other at most this deep; the arguments of a command are
// an object of scalars or small values.
inline constexpr std::size_t max_arguments_depth = 32;

// The arguments of `command` from its body: an empty body is an empty object. The error is
// the text the call is rejected with.
[[nodiscard]] Expected<nlohmann::json, std::string> parse_arguments(std::string_view command, std::string_view body);

}  // namespace velmo::framework::ipc
