// Holds the registration of one share's data-requested handler: written once on the UI
// thread after the handler is attached, read by the handler from any thread.
#pragma once

#include <memory>
#include <mutex>

#include "framework/share_sheet.h"

namespace velmo::share_notes {

class RegistrationSlot {
 public:
  RegistrationSlot() = default;
  RegistrationSlot(const RegistrationSlot&) = delete;
  RegistrationSlot& operator=(const RegistrationSlot&) = delete;

  // Stores the registration; later calls leave the first one in place.
  void set(std::shared_ptr<framework::ShareAttachment> registration) {
    std::lock_guard lock(mutex_);
    if (!registration_) registration_ = std::move(registration);
  }
  [[nodiscard]] std::shared_ptr<framework::ShareAttachment> get() const {
    std::lock_guard lock(mutex_);
    return registration_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<framework::ShareAttachment> registration_;
};

}  // namespace velmo::share_notes
