// The handler one share attaches to its window's DataTransferManager: when Windows asks
// for the data, it detaches itself, takes the share's strings and puts them into the
// request's data package. Internal to the Windows backend.
#pragma once

#include <windows.h>
#include <eventtoken.h>

#include <memory>
#include <mutex>
#include <optional>

#include "framework/win32/share_content.h"
#include "framework/win32/share_interfaces.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

// The registration token of one attached handler: written once on the UI thread after
// add_DataRequested, read by the handler from any thread.
class RegistrationTokenSlot {
 public:
  RegistrationTokenSlot() = default;
  RegistrationTokenSlot(const RegistrationTokenSlot&) = delete;
  RegistrationTokenSlot& operator=(const RegistrationTokenSlot&) = delete;

  // Stores the token; later calls leave the first one in place.
  void set(EventRegistrationToken token);
  [[nodiscard]] std::optional<EventRegistrationToken> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<EventRegistrationToken> token_;
};

// The handler holds both slots strongly. On each call it first removes itself from the
// sender (when its token is known and the sender is given), then takes the strings; a call
// that finds them already taken returns success without touching the request. A failure
// on the way to the package is returned to Windows; the strings are released in every case.
[[nodiscard]] velmo::win32::ComPtr<share::IDataRequestedHandler> make_data_requested_handler(
    std::shared_ptr<const RegistrationTokenSlot> token, std::shared_ptr<ShareContent> content);

}  // namespace velmo::framework::win32
