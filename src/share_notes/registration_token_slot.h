// Holds the registration token of one share's data-requested handler: written once on
// the UI thread after the handler is attached, read by the handler from any thread.
#pragma once

#include <mutex>
#include <optional>

#include "framework/share_sheet.h"

namespace velmo::share_notes {

class RegistrationTokenSlot {
 public:
  RegistrationTokenSlot() = default;
  RegistrationTokenSlot(const RegistrationTokenSlot&) = delete;
  RegistrationTokenSlot& operator=(const RegistrationTokenSlot&) = delete;

  // Stores the token; later calls leave the first token in place.
  void set(framework::ShareRegistrationToken token) {
    std::lock_guard lock(mutex_);
    if (!token_) token_ = token;
  }
  [[nodiscard]] std::optional<framework::ShareRegistrationToken> get() const {
    std::lock_guard lock(mutex_);
    return token_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<framework::ShareRegistrationToken> token_;
};

}  // namespace velmo::share_notes
