// One connection to the sound server: a threaded main loop (whose thread is the capture
// thread of the streams made on it) and a context connected through it.
//
// Locking: every call on the context or its streams from another thread happens under
// MainloopLock(mainloop()); callbacks run on the loop thread with the lock already held.
// The connection is destroyed from a thread other than the loop thread.
#pragma once

#include <memory>

#include "audio/capture_error.h"
#include "audio/pulse/pa_handles.h"
#include "support/expected.h"

namespace velmo::audio::pulse {

class Connection {
 public:
  // Connects to the default server and waits until the context is ready.
  [[nodiscard]] static Expected<std::shared_ptr<Connection>, CaptureError> open();

  struct Key {
    explicit Key() = default;
  };
  explicit Connection(Key) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] pa_threaded_mainloop* mainloop() const { return mainloop_.get(); }
  [[nodiscard]] pa_context* context() const { return context_.get(); }

  // Waits, with the lock held, until `operation` is done (or cancelled because the
  // connection broke). Consumes the operation.
  void wait_for(OperationHandle operation) const;

 private:
  MainloopHandle mainloop_;
  ContextHandle context_;
  bool running_ = false;
};

}  // namespace velmo::audio::pulse
