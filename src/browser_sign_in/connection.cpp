#include "browser_sign_in/connection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "browser_sign_in/request_line.h"

namespace velmo::browser_sign_in {

namespace {

// The most bytes read and thrown away after a response; a peer that sends more is reset.
constexpr std::size_t kMostBytesDrained = 256 * 1024;

using Clock = net::Clock;

// The longest a wait may last: until `until`, and no longer than one poll interval, so
// that a stale attempt is noticed whatever the peer does. Zero or less: time is up.
std::chrono::milliseconds next_wait(Clock::time_point until, const AttemptBounds& bounds) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  return std::min(left, bounds.poll_interval);
}

bool still_current(const AttemptBounds& bounds) { return !bounds.is_current || bounds.is_current(); }

// The bytes up to and including the first line feed, reading no more than
// kMostBytesPerConnection in all; a peer that closes early ends the line where it is.
// nullopt when a read fails, the line is not complete by `until`, or the attempt went stale.
std::optional<std::string> read_line(net::LoopbackConnection& connection, Clock::time_point until,
                                     const AttemptBounds& bounds) {
  std::array<char, kMostBytesPerConnection> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    if (!still_current(bounds)) return std::nullopt;
    const auto wait = next_wait(until, bounds);
    if (wait.count() <= 0) return std::nullopt;
    const auto received = connection.receive(std::span(buffer).subspan(filled), wait);
    if (received.kind == net::Received::Kind::timed_out) continue;
    if (received.kind == net::Received::Kind::closed) break;
    if (received.kind == net::Received::Kind::failed) return std::nullopt;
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

// Sends the response, then ends the sending side and reads what the peer still sends (the
// rest of its request) for a short while: closing a connection with unread bytes makes the
// system reset it, and a browser shown a reset may never read the response. Errors are
// ignored: the browser may already have gone.
void answer(net::LoopbackConnection& connection, std::string_view response, const ConnectionTimeouts& timeouts,
            const AttemptBounds& bounds) {
  const auto send_until = std::min(Clock::now() + timeouts.send, bounds.deadline);
  if (!connection.send_all(response, send_until)) return;
  connection.shutdown_sending();
  const auto drain_until = std::min(Clock::now() + timeouts.drain, bounds.deadline);
  std::array<char, 4096> scratch{};
  std::size_t drained = 0;
  while (drained < kMostBytesDrained && still_current(bounds)) {
    const auto wait = next_wait(drain_until, bounds);
    if (wait.count() <= 0) return;
    const auto received = connection.receive(scratch, wait);
    if (received.kind == net::Received::Kind::closed || received.kind == net::Received::Kind::failed) return;
    drained += received.count;
  }
}

}  // namespace

std::optional<std::string> serve_connection(net::LoopbackConnection& connection, std::string_view expected_state,
                                            const ConnectionTimeouts& timeouts, const AttemptBounds& bounds) {
  // One deadline for the whole line, so a peer that sends a byte now and then cannot hold
  // the connection; never past the attempt's own deadline.
  const auto line_until = std::min(Clock::now() + timeouts.request_line, bounds.deadline);
  const auto line = read_line(connection, line_until, bounds);
  if (!line) return std::nullopt;

  auto verdict = judge_request_line(*line, expected_state);
  switch (verdict.kind) {
    case RequestVerdict::Kind::drop:
      return std::nullopt;
    case RequestVerdict::Kind::bad_request:
      answer(connection, bad_request_response(), timeouts, bounds);
      return std::nullopt;
    case RequestVerdict::Kind::accepted:
      answer(connection, accepted_response(), timeouts, bounds);
      return std::move(verdict.result);
  }
  return std::nullopt;
}

}  // namespace velmo::browser_sign_in
