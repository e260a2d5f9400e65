// Serving one accepted connection of the loopback listener: one request line read under
// time-outs, judged, and answered (or dropped). No second request is read from it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/loopback_socket.h"

namespace velmo::browser_sign_in {

// At most this many bytes are read from one connection.
inline constexpr std::size_t kMostBytesPerConnection = 8192;

struct ConnectionTimeouts {
  std::chrono::milliseconds receive{2000};
  std::chrono::milliseconds send{2000};
};

// The callback query when the connection carried an acceptable callback (after the 200
// response was sent, or its sending failed); nullopt otherwise. The caller closes it.
[[nodiscard]] std::optional<std::string> serve_connection(net::LoopbackConnection& connection,
                                                          std::string_view expected_state,
                                                          const ConnectionTimeouts& timeouts);

}  // namespace velmo::browser_sign_in
