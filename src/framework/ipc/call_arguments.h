// A call's arguments: the JSON text of the request body turned into a value, with limits a
// page cannot push the shell past.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/expected.h"

namespace velmo::framework::ipc {

// The body of one call is at most this large unless its command declares a limit of its
// own; far above what a command of a few small values takes.
inline constexpr std::size_t kMaxArgumentsSize = 1024 * 1024;

// Arrays and objects inside each other at most this deep; the arguments of a command are
// an object of scalars or small values.
inline constexpr std::size_t kMaxArgumentsDepth = 32;

// The arguments of `command` from its body, which may take `most_bytes`: an empty body is an
// empty object. The error is the text the call is rejected with.
[[nodiscard]] Expected<nlohmann::json, std::string> parse_arguments(std::string_view command, std::string_view body,
                                                                    std::size_t most_bytes = kMaxArgumentsSize);

}  // namespace velmo::framework::ipc
