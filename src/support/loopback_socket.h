// TCP on the loopback address, as the sign-in listener needs it: a listener bound to
// 127.0.0.1 on a port the system picks, waiting for a connection with a time-out, accepting
// without blocking; connections whose every read and write waits at most a given time and
// never raises a signal; and one bounded wait over a listener and many connections at once. Each platform has its half
// of this seam (posix/loopback_socket.cpp, win32/loopback_socket.cpp), chosen by the build.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace velmo::net {

using Clock = std::chrono::steady_clock;

// What one bounded wait for bytes found.
struct Received {
  enum class Kind {
    data,       // `count` bytes arrived
    closed,     // the peer closed its sending side
    timed_out,  // nothing arrived within the wait
    failed,     // the connection broke (reset, aborted)
  };
  Kind kind = Kind::failed;
  std::size_t count = 0;
};

// What one send that does not wait did.
struct Sent {
  enum class Kind {
    sent,         // `count` bytes, at least one, went
    would_block,  // nothing fits now
    failed,       // the connection broke or the peer has gone
  };
  Kind kind = Kind::failed;
  std::size_t count = 0;
};

class LoopbackConnection;
class LoopbackListener;

// One socket in a wait over several: a listener, ready when a connection can be accepted,
// or a connection, ready when bytes arrived (or room to send came, with `for_sending`). A
// connection that ended or broke is ready too: the next call on it says which.
struct Watch {
  const LoopbackListener* listener = nullptr;
  const LoopbackConnection* connection = nullptr;
  bool for_sending = false;
  bool ready = false;  // set by the wait
};

enum class WaitOutcome { ready, timed_out, failed };

// Waits at most `wait` until one of `watches` is ready and marks each that is; a closed
// socket among them makes the wait fail.
[[nodiscard]] WaitOutcome wait_for_any(std::span<Watch> watches, std::chrono::milliseconds wait);

// One accepted connection. Closed when its owner goes.
class LoopbackConnection {
 public:
  LoopbackConnection() = default;
  LoopbackConnection(LoopbackConnection&& other) noexcept;
  LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  [[nodiscard]] bool is_open() const { return open_; }

  // Waits at most `wait` for bytes and reads what is there, up to the buffer's size.
  [[nodiscard]] Received receive(std::span<char> buffer, std::chrono::milliseconds wait);
  // Sends every byte unless `deadline` passes or the peer has gone; true when all went.
  bool send_all(std::string_view bytes, Clock::time_point deadline);
  // Sends what fits now, without waiting.
  [[nodiscard]] Sent send_some(std::string_view bytes);
  // Tells the peer that nothing more will be sent, so it reads the end of what was.
  void shutdown_sending();
  void close() noexcept;

 private:
  friend class LoopbackListener;
  friend WaitOutcome wait_for_any(std::span<Watch> watches, std::chrono::milliseconds wait);
  explicit LoopbackConnection(std::uintptr_t handle) : handle_(handle), open_(true) {}

  std::uintptr_t handle_ = 0;  // the system's socket
  bool open_ = false;
};

// A listening socket on 127.0.0.1. Closed (and its port released) when its owner goes.
class LoopbackListener {
 public:
  // Binds 127.0.0.1 port 0, listens with `backlog` and turns accepting non-blocking.
  // The error is the system's description of the step that failed.
  [[nodiscard]] static Expected<LoopbackListener, std::string> open(int backlog);

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  [[nodiscard]] std::uint16_t port() const { return port_; }

  enum class Wait { ready, timed_out, failed };
  // Waits at most `wait` until a connection can be accepted.
  [[nodiscard]] Wait wait_for_connection(std::chrono::milliseconds wait);

  enum class AcceptOutcome { connection, nothing_waiting, failed };
  // Takes one waiting connection without blocking. A connection that was reset while it
  // waited counts as nothing waiting: it says nothing about the listener.
  [[nodiscard]] AcceptOutcome accept(LoopbackConnection& connection);

  void close() noexcept;

 private:
  friend WaitOutcome wait_for_any(std::span<Watch> watches, std::chrono::milliseconds wait);
  LoopbackListener(std::uintptr_t handle, std::uint16_t port) : handle_(handle), port_(port), open_(true) {}

  std::uintptr_t handle_ = 0;
  std::uint16_t port_ = 0;
  bool open_ = false;
};

}  // namespace velmo::net
