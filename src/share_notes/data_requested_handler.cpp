#include "share_notes/data_requested_handler.h"

#include <utility>

namespace velmo::share_notes {

framework::DataRequestedHandler make_data_requested_handler(std::shared_ptr<const RegistrationTokenSlot> token,
                                                            std::shared_ptr<ShareContent> content) {
  return
      [token = std::move(token), content = std::move(content)](
          framework::ShareSheetManager* sender, framework::ShareDataRequest& request) -> framework::ShareResult<void> {
        // Detaching first keeps the handler to one run per share; a failure changes nothing
        // here, since the taken content already makes a second run a no-op.
        if (const auto registered = token->get(); registered && sender != nullptr) {
          (void)sender->remove_data_requested(*registered);
        }
        std::optional<SharedNotes> notes = content->take();
        if (!notes) return {};

        auto package = request.data();
        if (!package) return Unexpected(package.error());
        if (auto titled = (*package)->set_title(std::move(notes->title)); !titled) return titled;
        return (*package)->set_text(std::move(notes->text));
      };
}

}  // namespace velmo::share_notes
