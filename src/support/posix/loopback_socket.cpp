// The POSIX half of the loopback socket seam: non-blocking sockets, poll(2) for every
// wait, MSG_NOSIGNAL on every send.
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>
#include <vector>

namespace velmo::net {

namespace {

int descriptor(std::uintptr_t handle) { return static_cast<int>(handle); }

std::string error_text(std::string_view step) {
  return std::string(step) + ": " + std::system_category().message(errno);
}

// A poll(2) time-out in whole milliseconds, rounded up so a short wait is not a busy one.
int poll_timeout(std::chrono::milliseconds wait) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX));
}

enum class Readiness { ready, timed_out, failed };

Readiness wait_for(int fd, short events, std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  for (;;) {
    pollfd entry{fd, events, 0};
    const int count =
        ::poll(&entry, 1, poll_timeout(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now())));
    if (count > 0) return Readiness::ready;  // POLLHUP and POLLERR too: the next call says what happened
    if (count == 0) return Readiness::timed_out;
    if (errno != EINTR) return Readiness::failed;
  }
}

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

}  // namespace

void LoopbackConnection::close() noexcept {
  if (std::exchange(open_, false)) ::close(descriptor(handle_));
}

Received LoopbackConnection::receive(std::span<char> buffer, std::chrono::milliseconds wait) {
  if (!open_) return {Received::Kind::failed, 0};
  switch (wait_for(descriptor(handle_), POLLIN, wait)) {
    case Readiness::timed_out:
      return {Received::Kind::timed_out, 0};
    case Readiness::failed:
      return {Received::Kind::failed, 0};
    case Readiness::ready:
      break;
  }
  for (;;) {
    const ssize_t count = ::recv(descriptor(handle_), buffer.data(), buffer.size(), 0);
    if (count > 0) return {Received::Kind::data, static_cast<std::size_t>(count)};
    if (count == 0) return {Received::Kind::closed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Received::Kind::timed_out, 0};
    return {Received::Kind::failed, 0};
  }
}

bool LoopbackConnection::send_all(std::string_view bytes, Clock::time_point deadline) {
  while (open_ && !bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the process.
    const ssize_t sent = ::send(descriptor(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || wait_for(descriptor(handle_), POLLOUT, left) != Readiness::ready) return false;
  }
  return bytes.empty();
}

Sent LoopbackConnection::send_some(std::string_view bytes) {
  if (!open_) return {Sent::Kind::failed, 0};
  if (bytes.empty()) return {Sent::Kind::would_block, 0};
  for (;;) {
    const ssize_t sent = ::send(descriptor(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) return {Sent::Kind::sent, static_cast<std::size_t>(sent)};
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {Sent::Kind::would_block, 0};
    return {Sent::Kind::failed, 0};
  }
}

WaitOutcome wait_for_any(std::span<Watch> watches, std::chrono::milliseconds wait) {
  std::vector<pollfd> entries;
  entries.reserve(watches.size());
  for (Watch& watch : watches) {
    watch.ready = false;
    if (watch.listener != nullptr && watch.listener->open_) {
      entries.push_back({descriptor(watch.listener->handle_), POLLIN, 0});
    } else if (watch.connection != nullptr && watch.connection->open_) {
      entries.push_back(
          {descriptor(watch.connection->handle_), static_cast<short>(watch.for_sending ? POLLOUT : POLLIN), 0});
    } else {
      return WaitOutcome::failed;
    }
  }
  const auto until = Clock::now() + wait;
  for (;;) {
    const int count = ::poll(entries.data(), entries.size(),
                             poll_timeout(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now())));
    if (count == 0) return WaitOutcome::timed_out;
    if (count > 0) break;
    if (errno != EINTR) return WaitOutcome::failed;
  }
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = entries[i].revents != 0;
  return WaitOutcome::ready;
}

void LoopbackConnection::shutdown_sending() {
  if (open_) ::shutdown(descriptor(handle_), SHUT_WR);
}

Expected<LoopbackListener, std::string> LoopbackListener::open(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Unexpected(error_text("socket"));
  LoopbackListener listener(static_cast<std::uintptr_t>(fd), 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return Unexpected(error_text("bind"));
  if (::listen(fd, backlog) != 0) return Unexpected(error_text("listen"));

  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    return Unexpected(error_text("getsockname"));
  }
  listener.port_ = ntohs(bound.sin_port);
  return listener;
}

void LoopbackListener::close() noexcept {
  if (std::exchange(open_, false)) ::close(descriptor(handle_));
}

LoopbackListener::Wait LoopbackListener::wait_for_connection(std::chrono::milliseconds wait) {
  if (!open_) return Wait::failed;
  switch (wait_for(descriptor(handle_), POLLIN, wait)) {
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
  for (;;) {
    // Non-blocking like the listener: every wait on the connection is a bounded poll.
    const int fd = ::accept4(descriptor(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      connection = LoopbackConnection(static_cast<std::uintptr_t>(fd));
      return AcceptOutcome::connection;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK || concerns_only_the_pending_connection(error)) {
      return AcceptOutcome::nothing_waiting;
    }
    return AcceptOutcome::failed;
  }
}

}  // namespace velmo::net
