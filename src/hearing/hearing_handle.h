// HearingHandle: the record of a started hearing, holding the sending side of its stop
// signal. Destroying it, from any thread, asks the worker to stop and never waits.
#pragma once

#include <utility>

#include "hearing/hearing_signals.h"

namespace velmo::hearing {

class HearingHandle {
 public:
  explicit HearingHandle(StopSender stop) : stop_(std::move(stop)) {}
  HearingHandle(HearingHandle&&) noexcept = default;
  HearingHandle& operator=(HearingHandle&&) noexcept = delete;
  HearingHandle(const HearingHandle&) = delete;
  HearingHandle& operator=(const HearingHandle&) = delete;
  // A moved-from sender sends nothing, so a moved-from handle stops nothing.
  ~HearingHandle() { std::move(stop_).send(StopMessage{}); }

 private:
  StopSender stop_;
};

}  // namespace velmo::hearing
