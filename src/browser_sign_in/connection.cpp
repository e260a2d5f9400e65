#include "browser_sign_in/connection.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "browser_sign_in/request_line.h"

namespace velmo::browser_sign_in {

namespace {

bool set_timeout(const Socket& connection, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<decltype(value.tv_sec)>(timeout.count() / 1000);
  value.tv_usec = static_cast<decltype(value.tv_usec)>((timeout.count() % 1000) * 1000);
  return setsockopt(connection.get(), SOL_SOCKET, option, &value, sizeof value) == 0;
}

// The bytes up to and including the first line feed, reading no more than
// kMostBytesPerConnection in all; a peer that closes early ends the line where it is.
// nullopt when a read fails (its time-out included).
std::optional<std::string> read_line(const Socket& connection) {
  std::array<char, kMostBytesPerConnection> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t received = recv(connection.get(), buffer.data() + filled, buffer.size() - filled, 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (received == 0) break;
    const std::size_t before = filled;
    filled += static_cast<std::size_t>(received);
    const void* line_feed = std::memchr(buffer.data() + before, '\n', filled - before);
    if (line_feed != nullptr) {
      filled = static_cast<std::size_t>(static_cast<const char*>(line_feed) - buffer.data()) + 1;
      break;
    }
  }
  return std::string(buffer.data(), filled);
}

// Errors while writing are ignored: the browser may already have gone.
void send_all(const Socket& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the process.
    const ssize_t sent = send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::optional<std::string> serve_connection(const Socket& connection, std::string_view expected_state,
                                            const ConnectionTimeouts& timeouts) {
  if (!set_timeout(connection, SO_RCVTIMEO, timeouts.receive)) return std::nullopt;
  if (!set_timeout(connection, SO_SNDTIMEO, timeouts.send)) return std::nullopt;

  const auto line = read_line(connection);
  if (!line) return std::nullopt;

  auto verdict = judge_request_line(*line, expected_state);
  switch (verdict.kind) {
    case RequestVerdict::Kind::drop:
      return std::nullopt;
    case RequestVerdict::Kind::bad_request:
      send_all(connection, bad_request_response());
      return std::nullopt;
    case RequestVerdict::Kind::accepted:
      send_all(connection, accepted_response());
      return std::move(verdict.result);
  }
  return std::nullopt;
}

}  // namespace velmo::browser_sign_in
