// The Win32 half of the loopback socket seam: Winsock 2, non-blocking sockets (the
// accepted ones inherit the mode), WSAPoll for every wait. Sends raise no signal here.
#include "support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "support/win32/system_error_text.h"

namespace velmo::net {

namespace {

SOCKET socket_of(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

// Winsock counts its users: each open socket of the seam holds one use.
bool start_winsock() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

std::string error_text(std::string_view step) {
  return std::string(step) + ": " + velmo::win32::system_error_text(static_cast<DWORD>(WSAGetLastError()));
}

enum class Readiness { ready, timed_out, failed };

Readiness wait_for(SOCKET socket, SHORT events, std::chrono::milliseconds wait) {
  WSAPOLLFD entry{};
  entry.fd = socket;
  entry.events = events;
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
  const int count = WSAPoll(&entry, 1, timeout);
  if (count > 0) return Readiness::ready;  // POLLHUP and POLLERR too: the next call says what happened
  if (count == 0) return Readiness::timed_out;
  return Readiness::failed;
}

void close_socket(std::uintptr_t handle) {
  closesocket(socket_of(handle));
  WSACleanup();
}

}  // namespace

void LoopbackConnection::close() noexcept {
  if (std::exchange(open_, false)) close_socket(handle_);
}

Received LoopbackConnection::receive(std::span<char> buffer, std::chrono::milliseconds wait) {
  if (!open_) return {Received::Kind::failed, 0};
  switch (wait_for(socket_of(handle_), POLLRDNORM, wait)) {
    case Readiness::timed_out:
      return {Received::Kind::timed_out, 0};
    case Readiness::failed:
      return {Received::Kind::failed, 0};
    case Readiness::ready:
      break;
  }
  const int length = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int count = recv(socket_of(handle_), buffer.data(), length, 0);
  if (count > 0) return {Received::Kind::data, static_cast<std::size_t>(count)};
  if (count == 0) return {Received::Kind::closed, 0};
  if (WSAGetLastError() == WSAEWOULDBLOCK) return {Received::Kind::timed_out, 0};
  return {Received::Kind::failed, 0};
}

bool LoopbackConnection::send_all(std::string_view bytes, Clock::time_point deadline) {
  while (open_ && !bytes.empty()) {
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = send(socket_of(handle_), bytes.data(), length, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || wait_for(socket_of(handle_), POLLWRNORM, left) != Readiness::ready) return false;
  }
  return bytes.empty();
}

Sent LoopbackConnection::send_some(std::string_view bytes) {
  if (!open_) return {Sent::Kind::failed, 0};
  if (bytes.empty()) return {Sent::Kind::would_block, 0};
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  const int sent = send(socket_of(handle_), bytes.data(), length, 0);
  if (sent > 0) return {Sent::Kind::sent, static_cast<std::size_t>(sent)};
  if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return {Sent::Kind::would_block, 0};
  return {Sent::Kind::failed, 0};
}

WaitOutcome wait_for_any(std::span<Watch> watches, std::chrono::milliseconds wait) {
  std::vector<WSAPOLLFD> entries;
  entries.reserve(watches.size());
  for (Watch& watch : watches) {
    watch.ready = false;
    WSAPOLLFD entry{};
    if (watch.listener != nullptr && watch.listener->open_) {
      entry.fd = socket_of(watch.listener->handle_);
      entry.events = POLLRDNORM;
    } else if (watch.connection != nullptr && watch.connection->open_) {
      entry.fd = socket_of(watch.connection->handle_);
      entry.events = watch.for_sending ? POLLWRNORM : POLLRDNORM;
    } else {
      return WaitOutcome::failed;
    }
    entries.push_back(entry);
  }
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
  const int count = WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout);
  if (count == 0) return WaitOutcome::timed_out;
  if (count < 0) return WaitOutcome::failed;
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = entries[i].revents != 0;
  return WaitOutcome::ready;
}

void LoopbackConnection::shutdown_sending() {
  if (open_) shutdown(socket_of(handle_), SD_SEND);
}

Expected<LoopbackListener, std::string> LoopbackListener::open(int backlog) {
  if (!start_winsock()) return Unexpected(std::string("WSAStartup failed"));
  // Not inherited by programs this process starts (the browser among them).
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    auto error = error_text("socket");
    WSACleanup();
    return Unexpected(std::move(error));
  }
  LoopbackListener listener(static_cast<std::uintptr_t>(socket), 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Unexpected(error_text("bind"));
  }
  if (listen(socket, backlog) != 0) return Unexpected(error_text("listen"));
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return Unexpected(error_text("ioctlsocket"));

  sockaddr_in bound{};
  int bound_length = sizeof bound;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    return Unexpected(error_text("getsockname"));
  }
  listener.port_ = ntohs(bound.sin_port);
  return listener;
}

void LoopbackListener::close() noexcept {
  if (std::exchange(open_, false)) close_socket(handle_);
}

LoopbackListener::Wait LoopbackListener::wait_for_connection(std::chrono::milliseconds wait) {
  if (!open_) return Wait::failed;
  switch (wait_for(socket_of(handle_), POLLRDNORM, wait)) {
    case Readiness::ready:
      return Wait::ready;
    case Readiness::timed_out:
      return Wait::timed_out;
    case Readiness::failed:
      break;
  }
  return Wait::failed;
}

LoopbackListener::AcceptOutcome LoopbackListener::accept(LoopbackConnection& connection) {
  if (!open_) return AcceptOutcome::failed;
  // The accepted socket is non-blocking like the listener: every wait on it is a WSAPoll.
  const SOCKET accepted = ::accept(socket_of(handle_), nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    if (!start_winsock()) {
      closesocket(accepted);
      return AcceptOutcome::failed;
    }
    connection = LoopbackConnection(static_cast<std::uintptr_t>(accepted));
    return AcceptOutcome::connection;
  }
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK:
    case WSAECONNRESET:  // reset while it waited in the queue: it says nothing about the listener
    case WSAEINTR:
      return AcceptOutcome::nothing_waiting;
    default:
      return AcceptOutcome::failed;
  }
}

}  // namespace velmo::net
