// Serving one accepted connection of the loopback listener: one request line read within
// the connection's deadline, judged, and answered (or dropped). No second request is read
// from it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/loopback_socket.h"

namespace velmo::browser_sign_in {

// At most this many bytes of a request are read from one connection.
inline constexpr std::size_t kMostBytesPerConnection = 8192;

struct ConnectionTimeouts {
  std::chrono::milliseconds request_line{2000};  // the whole request line, however it trickles in
  std::chrono::milliseconds send{2000};          // the whole response
  // After the response: how long the rest of the request is read and thrown away, so the
  // browser sees the answer and an orderly end instead of a reset.
  std::chrono::milliseconds drain{250};
};

// What bounds a connection besides its own limits: the attempt's deadline, and whether the
// attempt is still current, looked at every `poll_interval` at the latest while waiting.
struct AttemptBounds {
  net::Clock::time_point deadline = net::Clock::time_point::max();
  std::chrono::milliseconds poll_interval{50};
  std::function<bool()> is_current;  // empty: always current
};

// The callback query when the connection carried an acceptable callback (after the 200
// response was sent, or its sending failed); nullopt otherwise, also when the attempt went
// stale or reached its deadline while the line was still arriving (the connection is then
// dropped without an answer). The caller closes the connection.
[[nodiscard]] std::optional<std::string> serve_connection(net::LoopbackConnection& connection,
                                                          std::string_view expected_state,
                                                          const ConnectionTimeouts& timeouts,
                                                          const AttemptBounds& bounds = {});

}  // namespace velmo::browser_sign_in
