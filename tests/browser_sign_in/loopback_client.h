// A small HTTP client for the tests: connects to the listener on 127.0.0.1, sends raw
// bytes, and reads whatever comes back until the listener closes the connection. The
// client side is a plain BSD socket: POSIX's on Linux, Winsock's on Windows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/url/url.h"
#ifdef _WIN32
#include "support/win32/winsock.h"
#endif

namespace velmo::browser_sign_in::testing {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
inline constexpr int kShutWrite = SD_SEND;
inline constexpr int kNoSignal = 0;  // Winsock raises no signal on a closed peer
inline bool interrupted() { return false; }
inline void close_native(NativeSocket socket) { ::closesocket(socket); }
// Winsock for the client side.
inline bool start_sockets() { return velmo::testing::start_winsock(); }
// How long a receive waits: Winsock takes milliseconds as a DWORD.
inline void set_receive_timeout(NativeSocket socket, int seconds) {
  const DWORD timeout = static_cast<DWORD>(seconds) * 1000;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}
inline int poll_readable(NativeSocket socket, std::chrono::milliseconds wait) {
  WSAPOLLFD entry{socket, POLLRDNORM, 0};
  return WSAPoll(&entry, 1, static_cast<INT>(wait.count()));
}
// Receives what is there without waiting (Winsock has no per-call flag for it).
inline int receive_waiting(NativeSocket socket, char* buffer, int size) {
  u_long non_blocking = 1;
  ioctlsocket(socket, FIONBIO, &non_blocking);
  const int count = ::recv(socket, buffer, size, 0);
  non_blocking = 0;
  ioctlsocket(socket, FIONBIO, &non_blocking);
  return count;
}
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
inline constexpr int kShutWrite = SHUT_WR;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline bool interrupted() { return errno == EINTR; }
inline void close_native(NativeSocket socket) { ::close(socket); }
inline bool start_sockets() { return true; }
inline void set_receive_timeout(NativeSocket socket, int seconds) {
  timeval timeout{};
  timeout.tv_sec = seconds;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}
inline int poll_readable(NativeSocket socket, std::chrono::milliseconds wait) {
  pollfd entry{socket, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(wait.count()));
}
inline int receive_waiting(NativeSocket socket, char* buffer, int size) {
  return static_cast<int>(recv(socket, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT));
}
#endif

// The client's socket, closed when its owner goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket socket) : socket_(socket) {}
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      socket_ = std::exchange(other.socket_, kNoSocket);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  [[nodiscard]] NativeSocket get() const { return socket_; }
  [[nodiscard]] bool valid() const { return socket_ != kNoSocket; }
  void close() {
    if (socket_ != kNoSocket) close_native(std::exchange(socket_, kNoSocket));
  }

 private:
  NativeSocket socket_ = kNoSocket;
};

// Receives up to `size` bytes, waiting; the count, 0 at the peer's end, negative on an error.
inline int receive(const Socket& socket, char* buffer, int size) {
  for (;;) {
#ifdef _WIN32
    const int count = ::recv(socket.get(), buffer, size, 0);
#else
    const auto count = ::recv(socket.get(), buffer, static_cast<std::size_t>(size), 0);
#endif
    if (count < 0 && interrupted()) continue;
    return static_cast<int>(count);
  }
}

// A connected socket, or a closed one when the connection was refused.
inline Socket connect_to_loopback(std::uint16_t port) {
  if (!start_sockets()) return Socket();
#ifdef _WIN32
  Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
#else
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
#endif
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
    const auto sent = send(socket.get(), bytes.data(), static_cast<int>(bytes.size()), kNoSignal);
    if (sent < 0) {
      if (interrupted()) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Everything the peer sends until it closes (or resets) the connection. Gives up after
// `patience` without data, so a listener that never answers fails the test instead of
// hanging it.
inline std::string read_until_closed(const Socket& socket, int patience_seconds = 20) {
  set_receive_timeout(socket.get(), patience_seconds);
  std::string received;
  char buffer[4096];
  for (;;) {
    const int count = receive(socket, buffer, sizeof buffer);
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
  set_receive_timeout(socket.get(), 20);
  std::string received;
  char buffer[4096];
  for (;;) {
    const int count = receive(socket, buffer, sizeof buffer);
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
  if (after == AfterSending::close_writing) shutdown(socket.get(), kShutWrite);
  return read_until_closed(socket);
}

// Sends `bytes` one at a time with `pause` between them, the way a slow client holds a
// connection; true when the listener closed the connection before the bytes ran out.
inline bool trickle_until_closed(const Socket& socket, std::string_view bytes, std::chrono::milliseconds pause) {
  for (const char byte : bytes) {
    if (poll_readable(socket.get(), pause) > 0) {
      char answer[64];
      if (receive_waiting(socket.get(), answer, sizeof answer) <= 0) return true;
    }
    if (send(socket.get(), &byte, 1, kNoSignal) != 1) return true;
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
