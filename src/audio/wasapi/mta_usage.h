// Keeps the process's multithreaded COM apartment alive, so that every thread that has
// not initialised COM itself (the hearing's workers, the capture threads) belongs to it
// and may use the audio objects.
#pragma once

#include <objbase.h>

#include <memory>

namespace velmo::audio::wasapi {

class MtaUsage {
 public:
  MtaUsage() { initialised_ = SUCCEEDED(CoIncrementMTAUsage(&cookie_)); }
  ~MtaUsage() {
    if (initialised_) CoDecrementMTAUsage(cookie_);
  }
  MtaUsage(const MtaUsage&) = delete;
  MtaUsage& operator=(const MtaUsage&) = delete;

  [[nodiscard]] bool initialised() const { return initialised_; }

 private:
  CO_MTA_USAGE_COOKIE cookie_{};
  bool initialised_ = false;
};

using MtaUsageRef = std::shared_ptr<const MtaUsage>;

}  // namespace velmo::audio::wasapi
