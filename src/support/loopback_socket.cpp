// What both halves of the loopback socket seam share: a socket's ownership, which moves and
// ends with the object; the system calls, close() among them, are in the platform's half.
#include "support/loopback_socket.h"

#include <utility>

namespace velmo::net {

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : handle_(other.handle_), open_(std::exchange(other.open_, false)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : handle_(other.handle_), port_(other.port_), open_(std::exchange(other.open_, false)) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    port_ = other.port_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close(); }

}  // namespace velmo::net
