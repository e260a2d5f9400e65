// HearingHandle: the record of a started hearing, holding the sending side of its stop
// signal. Destroying it, from any thread, asks the worker to stop and never waits.
#pragma once

#include <optional>

#include "hearing/hearing_signals.h"

namespace velmo::hearing {

class HearingHandle {
 public:
  explicit HearingHandle(StopSender stop) : stop_(std::move(stop)) {}
  HearingHandle(HearingHandle&&) noexcept = default;
  HearingHandle& operator=(HearingHandle&&) noexcept = delete;
  HearingHandle(const HearingHandle&) = delete;
  HearingHandle& operator=(const HearingHandle&) = delete;
  ~HearingHandle() {
    if (stop_) std::move(*stop_).send(StopMessage{});
  }

 private:
  std::optional<StopSender> stop_;
};

}  // namespace velmo::hearing
