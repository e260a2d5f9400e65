#include "share_notes/data_requested_handler.h"

#include <utility>

namespace velmo::share_notes {

framework::ShareDataProvider make_data_requested_handler(std::shared_ptr<const RegistrationSlot> registration,
                                                         std::shared_ptr<ShareContent> content) {
  return
      [registration = std::move(registration), content = std::move(content)]() -> std::optional<framework::ShareData> {
        // Detaching first keeps the handler to one run per share; a failure changes nothing
        // here, since the taken content already makes a second run supply nothing.
        if (const auto attached = registration->get()) (void)attached->detach();
        std::optional<SharedNotes> notes = content->take();
        if (!notes) return std::nullopt;
        return framework::ShareData{std::move(notes->title), std::move(notes->text)};
      };
}

}  // namespace velmo::share_notes
