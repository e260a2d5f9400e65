#include "audio/pulse/connection.h"

#include <optional>

namespace velmo::audio::pulse {

namespace {

// Wakes the wait in `open` and also the one in `wait_for`, which could otherwise sleep on after
// the connection breaks.
void on_context_state(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

}  // namespace

Expected<std::shared_ptr<Connection>, CaptureError> Connection::open(const CaptureNames& names) {
  auto connection = std::make_shared<Connection>(Key{}, names.stream);
  connection->mainloop_.reset(pa_threaded_mainloop_new());
  if (!connection->mainloop_) return Unexpected(CaptureError::no_server);
  pa_threaded_mainloop* mainloop = connection->mainloop_.get();
  connection->context_.reset(pa_context_new(pa_threaded_mainloop_get_api(mainloop), names.application.c_str()));
  if (!connection->context_) return Unexpected(CaptureError::no_server);
  pa_context* context = connection->context_.get();
  pa_context_set_state_callback(context, on_context_state, mainloop);

  if (pa_threaded_mainloop_start(mainloop) < 0) return Unexpected(CaptureError::no_server);
  connection->running_ = true;

  MainloopLock lock(mainloop);
  // The program never starts a sound server of its own: no server means no capture.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return Unexpected(CaptureError::no_server);
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return Unexpected(CaptureError::no_server);
    pa_threaded_mainloop_wait(mainloop);
  }
  return connection;
}

Connection::~Connection() {
  if (context_) {
    // The lock only while the loop thread runs; before that nothing else touches the context.
    std::optional<MainloopLock> lock;
    if (running_) lock.emplace(mainloop_.get());
    pa_context_set_state_callback(context_.get(), nullptr, nullptr);
    pa_context_set_subscribe_callback(context_.get(), nullptr, nullptr);
    pa_context_disconnect(context_.get());
  }
  // Joins the loop thread; after this no callback runs.
  if (running_) pa_threaded_mainloop_stop(mainloop_.get());
  context_.reset();
  mainloop_.reset();
}

// A null operation returns at once, so the caller finds its answer still unset.
void Connection::wait_for(OperationHandle operation) const {
  if (!operation) return;
  while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) break;
    pa_threaded_mainloop_wait(mainloop_.get());
  }
}

}  // namespace velmo::audio::pulse
