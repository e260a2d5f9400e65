// One connection to the sound server: a threaded main loop (whose thread is the capture
// thread of the streams made on it) and a context connected through it.
//
// Locking: every call on the context or its streams from another thread happens under
// MainloopLock(mainloop()); callbacks run on the loop thread with the lock already held.
// The connection is destroyed from a thread other than the loop thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "audio/capture_error.h"
#include "audio/capture_names.h"
#include "audio/pulse/pa_handles.h"
#include "support/expected.h"

namespace velmo::audio::pulse {

class Connection {
 public:
  // Connects to the default server as `names.application` and waits until the context is
  // ready; the streams made on the connection are named `names.stream`.
  [[nodiscard]] static Expected<std::shared_ptr<Connection>, CaptureError> open(const CaptureNames& names);

  struct Key {
    explicit Key() = default;
  };
  Connection(Key, std::string stream_name) : stream_name_(std::move(stream_name)) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] pa_threaded_mainloop* mainloop() const { return mainloop_.get(); }
  [[nodiscard]] pa_context* context() const { return context_.get(); }
  [[nodiscard]] const std::string& stream_name() const { return stream_name_; }

  // Waits, with the lock held, until `operation` is done (or cancelled because the
  // connection broke). Consumes the operation.
  void wait_for(OperationHandle operation) const;

 private:
  MainloopHandle mainloop_;
  ContextHandle context_;
  std::string stream_name_;
  bool running_ = false;
};

}  // namespace velmo::audio::pulse
