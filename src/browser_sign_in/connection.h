// Serving one accepted connection of the loopback listener: one request line read within
// the connection's deadline, judged, and answered (or dropped). No second request is read
// from it. A served connection never waits itself: the listener waits for all of its
// connections at once and moves each on when its socket is ready or its deadline passes,
// so a connection that sends nothing holds up no other.
#pragma once

#include <chrono>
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

class ServedConnection {
 public:
  // Starts reading the request line of `connection`, accepted at `now`. No deadline of the
  // connection lies past `attempt_deadline`.
  ServedConnection(net::LoopbackConnection connection, const ConnectionTimeouts& timeouts, net::Clock::time_point now,
                   net::Clock::time_point attempt_deadline = net::Clock::time_point::max());

  // The socket and what it waits for next: room to send, or else bytes to read.
  [[nodiscard]] const net::LoopbackConnection& socket() const { return connection_; }
  [[nodiscard]] bool waits_to_send() const { return phase_ == Phase::sending; }
  // When the present step ends if the socket stays quiet.
  [[nodiscard]] net::Clock::time_point deadline() const { return deadline_; }

  // Goes as far as it can without waiting: reads what has arrived, judges a complete line,
  // sends what fits of the answer, reads and throws away what follows it. A step whose
  // deadline has passed by `now` ends: a line not complete by then is dropped without an
  // answer, an answer not sent by then is given up.
  void advance(std::string_view expected_state, net::Clock::time_point now);

  // True once nothing more is done with the connection; its owner then closes it.
  [[nodiscard]] bool finished() const { return phase_ == Phase::finished; }
  // The callback query once a finished connection carried an acceptable callback (its 200
  // answer sent, or its sending failed); nullopt otherwise.
  [[nodiscard]] std::optional<std::string> take_result();

 private:
  enum class Phase { reading, sending, draining, finished };

  void read(std::string_view expected_state, net::Clock::time_point now);
  void judge(std::string_view expected_state, net::Clock::time_point now);
  void send(net::Clock::time_point now);
  void drain();

  net::LoopbackConnection connection_;
  ConnectionTimeouts timeouts_;
  net::Clock::time_point attempt_deadline_;
  Phase phase_ = Phase::reading;
  net::Clock::time_point deadline_;
  std::string line_;           // what has arrived of the request line
  std::string_view response_;  // what is left to send of the answer
  std::size_t drained_ = 0;
  std::optional<std::string> result_;
};

// Serves `connection` to its end on the calling thread, waiting on it alone, and returns
// its callback query when it carried an acceptable callback.
[[nodiscard]] std::optional<std::string> serve_connection(net::LoopbackConnection& connection,
                                                          std::string_view expected_state,
                                                          const ConnectionTimeouts& timeouts);

}  // namespace velmo::browser_sign_in
