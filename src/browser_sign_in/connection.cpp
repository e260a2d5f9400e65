#include "browser_sign_in/connection.h"

#include <array>
#include <cstring>

#include "browser_sign_in/request_line.h"

namespace velmo::browser_sign_in {

namespace {

// The bytes up to and including the first line feed, reading no more than
// kMostBytesPerConnection in all; a peer that closes early ends the line where it is.
// nullopt when a read fails (its time-out included).
std::optional<std::string> read_line(net::LoopbackConnection& connection, std::chrono::milliseconds timeout) {
  std::array<char, kMostBytesPerConnection> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto received = connection.receive(std::span(buffer).subspan(filled), timeout);
    if (received.kind == net::Received::Kind::closed) break;
    if (received.kind != net::Received::Kind::data) return std::nullopt;
    const std::size_t before = filled;
    filled += received.count;
    const void* line_feed = std::memchr(buffer.data() + before, '\n', filled - before);
    if (line_feed != nullptr) {
      filled = static_cast<std::size_t>(static_cast<const char*>(line_feed) - buffer.data()) + 1;
      break;
    }
  }
  return std::string(buffer.data(), filled);
}

// Errors while writing are ignored: the browser may already have gone.
void send_all(net::LoopbackConnection& connection, std::string_view bytes, std::chrono::milliseconds timeout) {
  (void)connection.send_all(bytes, net::Clock::now() + timeout);
}

}  // namespace

std::optional<std::string> serve_connection(net::LoopbackConnection& connection, std::string_view expected_state,
                                            const ConnectionTimeouts& timeouts) {
  const auto line = read_line(connection, timeouts.receive);
  if (!line) return std::nullopt;

  auto verdict = judge_request_line(*line, expected_state);
  switch (verdict.kind) {
    case RequestVerdict::Kind::drop:
      return std::nullopt;
    case RequestVerdict::Kind::bad_request:
      send_all(connection, bad_request_response(), timeouts.send);
      return std::nullopt;
    case RequestVerdict::Kind::accepted:
      send_all(connection, accepted_response(), timeouts.send);
      return std::move(verdict.result);
  }
  return std::nullopt;
}

}  // namespace velmo::browser_sign_in
