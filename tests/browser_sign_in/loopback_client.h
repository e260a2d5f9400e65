// A small HTTP client for the tests: connects to the listener on 127.0.0.1, sends raw
// bytes, and reads whatever comes back until the listener closes the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/posix/file_descriptor.h"
#include "support/url/url.h"

namespace velmo::browser_sign_in::testing {

// The tests' client side is a plain POSIX socket.
using Socket = FileDescriptor;

// A connected socket, or a closed one when the connection was refused.
inline Socket connect_to_loopback(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    socket.close();
  }
  return socket;
}

inline void send_bytes(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Everything the peer sends until it closes (or resets) the connection. Gives up after
// `patience` without data, so a listener that never answers fails the test instead of
// hanging it.
inline std::string read_until_closed(const Socket& socket, int patience_seconds = 20) {
  timeval timeout{};
  timeout.tv_sec = patience_seconds;
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t count = recv(socket.get(), buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(count));
  }
}

// How a connection ended for the client: an orderly close (the peer's FIN), or a reset.
enum class Ending { closed, reset };

// Sends `request` on a new connection (a send the listener cuts short is not an error)
// and reads the response and how the connection ended.
inline std::pair<std::string, Ending> exchange_and_ending(std::uint16_t port, std::string_view request) {
  const Socket socket = connect_to_loopback(port);
  send_bytes(socket, request);
  timeval timeout{};
  timeout.tv_sec = 20;
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t count = recv(socket.get(), buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) return {received, Ending::closed};
    if (count < 0) return {received, Ending::reset};
    received.append(buffer, static_cast<std::size_t>(count));
  }
}

enum class AfterSending { keep_open, close_writing };

// Sends `request` on a new connection and returns the whole response ("" when the
// listener closed without one); nullopt when the connection was refused.
inline std::optional<std::string> exchange(std::uint16_t port, std::string_view request,
                                           AfterSending after = AfterSending::keep_open) {
  const Socket socket = connect_to_loopback(port);
  if (!socket.valid()) return std::nullopt;
  send_bytes(socket, request);
  if (after == AfterSending::close_writing) shutdown(socket.get(), SHUT_WR);
  return read_until_closed(socket);
}

// Sends `bytes` one at a time with `pause` between them, the way a slow client holds a
// connection; true when the listener closed the connection before the bytes ran out.
inline bool trickle_until_closed(const Socket& socket, std::string_view bytes, std::chrono::milliseconds pause) {
  for (const char byte : bytes) {
    pollfd entry{socket.get(), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(pause.count())) > 0) {
      char answer[64];
      if (recv(socket.get(), answer, sizeof answer, MSG_DONTWAIT) <= 0) return true;
    }
    if (send(socket.get(), &byte, 1, MSG_NOSIGNAL) != 1) return true;
  }
  return false;
}

inline bool port_refuses_connections(std::uint16_t port) { return !connect_to_loopback(port).valid(); }

// The `port` member of a sign-in page address, or 0.
inline std::uint16_t port_of_sign_in_page(const std::string& page_address) {
  const auto page = url::parse(page_address);
  if (!page) return 0;
  for (const auto& [name, value] : url::parse_form_urlencoded(page->query().value_or(std::string()))) {
    if (name == "port") return static_cast<std::uint16_t>(std::stoul(value));
  }
  return 0;
}

inline constexpr std::string_view kOkResponse =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 37\r\n\r\n"
    "Return to Velmo to finish signing in.";
inline constexpr std::string_view kBadRequestResponse =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: 44\r\n\r\n"
    "This sign-in attempt is no longer available.";

// A well-formed 43-byte state and authorization addresses for both endpoints.
inline constexpr std::string_view kState = "Abc-def_0123456789ABCDEFGHIJKLMNOPQRSTUVWXy";

}  // namespace velmo::browser_sign_in::testing
