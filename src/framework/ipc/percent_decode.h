// Percent-decoding of one segment of a request path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::framework::ipc {

// `text` with every %XX replaced by its byte; nullopt for a malformed escape or an escaped
// NUL byte.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

}  // namespace velmo::framework::ipc
