#include "share_notes/share_sheet_job.h"

#include <memory>
#include <utility>

#include "share_notes/content_cleanup.h"
#include "share_notes/data_requested_handler.h"
#include "share_notes/registration_token_slot.h"
#include "share_notes/share_content.h"

namespace velmo::share_notes {

namespace {
ShareOutcome unavailable() { return Unexpected(std::string(kShareUnavailable)); }
}  // namespace

ShareOutcome show_share_sheet(NotesSharing::State& sharing, NativeWindowSource& window, std::string title,
                              std::string text) {
  const auto handle = window();
  if (!handle) return unavailable();

  // A handler of the previous share that never ran would hand the old notes to this
  // sheet; it is detached before anything else, whatever happens next.
  if (auto previous = std::exchange(sharing.last_registration, std::nullopt)) {
    (void)previous->manager->remove_data_requested(previous->token);
  }

  auto interop = sharing.platform->share_sheet_interop();
  if (!interop) return unavailable();
  auto manager = (*interop)->get_for_window(*handle);
  if (!manager) return unavailable();

  auto content = std::make_shared<ShareContent>(std::move(title), std::move(text));
  auto token_slot = std::make_shared<RegistrationTokenSlot>();
  const auto token = (*manager)->add_data_requested(make_data_requested_handler(token_slot, content));
  if (!token) return unavailable();
  token_slot->set(*token);

  if (!(*interop)->show_share_ui_for_window(*handle)) {
    (void)(*manager)->remove_data_requested(*token);
    return unavailable();
  }

  sharing.last_registration = NotesSharing::Registration{std::move(*manager), *token};
  discard_after(content, sharing.content_lifetime);
  return {};
}

}  // namespace velmo::share_notes
