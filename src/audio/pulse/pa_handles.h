// Move-only owners of libpulse handles, and the scoped lock of a threaded main loop.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

namespace velmo::audio::pulse {

template <class T, void (*Release)(T*)>
struct PaRelease {
  void operator()(T* handle) const { Release(handle); }
};

template <class T, void (*Release)(T*)>
using PaHandle = std::unique_ptr<T, PaRelease<T, Release>>;

using MainloopHandle = PaHandle<pa_threaded_mainloop, pa_threaded_mainloop_free>;
using ContextHandle = PaHandle<pa_context, pa_context_unref>;
using StreamHandle = PaHandle<pa_stream, pa_stream_unref>;
using OperationHandle = PaHandle<pa_operation, pa_operation_unref>;

// Holds the main loop's lock for a scope. Never used on the main loop's own thread,
// whose callbacks already run with the lock held.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

}  // namespace velmo::audio::pulse
