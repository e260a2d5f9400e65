#include "browser_sign_in/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "velmo/build_settings.h"

namespace velmo::browser_sign_in {

namespace {

constexpr int kListenBacklog = 128;
constexpr std::string_view kSignInPagePath = "/app/windows-sign-in";

struct ListeningSocket {
  Socket socket;
  std::uint16_t port = 0;
};

// An IPv4 stream socket bound to 127.0.0.1 with a port the system picks, listening, and
// non-blocking so that accepting can be polled.
std::optional<ListeningSocket> open_listening_socket() {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::nullopt;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  if (listen(socket.get(), kListenBacklog) != 0) return std::nullopt;

  const int flags = fcntl(socket.get(), F_GETFL);
  if (flags < 0 || fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return std::nullopt;

  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) return std::nullopt;
  return ListeningSocket{std::move(socket), ntohs(bound.sin_port)};
}

enum class AcceptOutcome { connection, nothing_waiting, failed };

// Errors that concern only the connection being accepted (it was reset or aborted while it
// waited in the queue), which accept(2) passes on; they do not say the listener is broken.
bool concerns_only_the_pending_connection(int error) {
  switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

// Accepts one connection, in blocking mode (accept4 does not pass the listener's
// O_NONBLOCK on), so that the per-connection time-outs govern its reads and writes.
AcceptOutcome accept_connection(const Socket& listening, Socket& connection) {
  for (;;) {
    connection = Socket(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.valid()) return AcceptOutcome::connection;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK || concerns_only_the_pending_connection(error)) {
      return AcceptOutcome::nothing_waiting;
    }
    return AcceptOutcome::failed;
  }
}

}  // namespace

std::optional<std::string> sign_in_page_address(std::uint16_t port, const url::Url& authorization_address) {
  auto page = url::parse(build_settings::device_app_origin);
  if (!page) return std::nullopt;
  page->set_pathname(kSignInPagePath);
  page->set_search(
      url::serialize_form_urlencoded({{"port", std::to_string(port)}, {"authorize", authorization_address.href()}}));
  return page->href();
}

Expected<std::string, SignInError> run_loopback_listener(SignInAttempt attempt, BrowserOpener open_browser,
                                                         const ListenerTimings& timings) {
  const Unexpected unavailable(SignInError::sign_in_unavailable);
  const Unexpected ended(SignInError::sign_in_ended);

  auto listening = open_listening_socket();
  if (!listening) return unavailable;
  const auto page = sign_in_page_address(listening->port, attempt.authorization_address);
  if (!page) return unavailable;
  if (!open_browser(*page)) return unavailable;
  const auto deadline = std::chrono::steady_clock::now() + timings.wait_limit;

  if (!attempt.is_current()) return ended;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return ended;
    Socket connection;
    switch (accept_connection(listening->socket, connection)) {
      case AcceptOutcome::failed:
        return unavailable;
      case AcceptOutcome::nothing_waiting:
        std::this_thread::sleep_for(timings.poll_interval);
        break;
      case AcceptOutcome::connection:
        if (auto result = serve_connection(connection, attempt.expected_state, timings.connection)) {
          // A callback for an attempt that has just gone stale was answered, but its
          // result is thrown away.
          if (attempt.is_current()) return std::move(*result);
        }
        connection.close();
        break;
    }
    if (!attempt.is_current()) return ended;
  }
}

}  // namespace velmo::browser_sign_in
