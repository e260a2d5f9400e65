// The handler a share attaches to the window's share sheet: it supplies the share's title
// and text to the first data request and detaches itself.
#pragma once

#include <memory>

#include "framework/share_sheet.h"
#include "share_notes/registration_slot.h"
#include "share_notes/share_content.h"

namespace velmo::share_notes {

// The handler holds both slots strongly. On each call it first detaches itself (when its
// registration is known), then takes the notes; a call that finds them already taken
// supplies nothing.
[[nodiscard]] framework::ShareDataProvider make_data_requested_handler(
    std::shared_ptr<const RegistrationSlot> registration, std::shared_ptr<ShareContent> content);

}  // namespace velmo::share_notes
