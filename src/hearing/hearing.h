// Hearing: the application's one slot for a running hearing, guarded by a lock.
//
// Threading: `start` and `stop` may be called from any thread (the commands call them on
// the UI thread). `start` holds the lock for the whole start, including the wait for the
// worker's report; the worker and capture threads never take it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "audio/capture_component.h"
#include "framework/channel.h"
#include "framework/runtime.h"
#include "hearing/hearing_handle.h"
#include "support/expected.h"

namespace velmo::hearing {

class Hearing {
 public:
  explicit Hearing(audio::CaptureComponentRef capture) : capture_(std::move(capture)) {}
  Hearing(const Hearing&) = delete;
  Hearing& operator=(const Hearing&) = delete;
  // Stops a running hearing (without waiting for its capture to end).
  ~Hearing();

  // Ends the previous hearing, then starts one that sends the default output's sound on
  // `on_sound`; its worker runs on the blocking pool of `runtime`. Returns the capture's
  // sample rate, or "call_sound_unavailable"; after a failure nothing runs and `on_sound`
  // has been released.
  [[nodiscard]] Expected<std::uint32_t, std::string> start(framework::Runtime& runtime, framework::ChannelRef on_sound);

  // Ends the running hearing, if any; its channel closes once its capture has ended.
  void stop();

  // Whether the slot holds a hearing; for tests.
  [[nodiscard]] bool running();

 private:
  audio::CaptureComponentRef capture_;
  std::mutex mutex_;
  std::optional<HearingHandle> slot_;
};

}  // namespace velmo::hearing
