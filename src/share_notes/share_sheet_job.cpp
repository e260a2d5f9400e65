/*
 * Carries out one share in strict order: window, detaching of the previous handler, sheet, new
 * handler, display. A step that fails ends the share with the same error code. Only a share whose
 * sheet was shown leaves its registration in the state and starts the timed clean-up.
 */
#include "share_notes/share_sheet_job.h"

#include <memory>
#include <utility>

#include "share_notes/content_cleanup.h"
#include "share_notes/data_requested_handler.h"
#include "share_notes/registration_slot.h"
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
  if (const auto previous = std::exchange(sharing.last_registration, nullptr)) (void)previous->detach();

  // An empty source counts as an unavailable sheet, since calling an empty std::function would
  // throw.
  auto sheet = sharing.share_sheet ? sharing.share_sheet()
                                   : framework::ShareResult<std::shared_ptr<framework::ShareSheet>>(
                                         Unexpected(framework::ShareSheetError::unavailable));
  if (!sheet) return unavailable();

  auto content = std::make_shared<ShareContent>(std::move(title), std::move(text));
  auto registration_slot = std::make_shared<RegistrationSlot>();
  auto registration = (*sheet)->attach(*handle, make_data_requested_handler(registration_slot, content));
  if (!registration) return unavailable();
  // The handler has to exist before its registration does, so it reads the registration through
  // this slot. A request arriving before this line finds the slot empty, skips the detach and
  // still gets the notes.
  registration_slot->set(*registration);

  // On failure the handler is detached here, because last_registration does not refer to it yet
  // and the next share could not find it.
  if (!(*sheet)->show(*handle)) {
    (void)(*registration)->detach();
    return unavailable();
  }

  sharing.last_registration = std::move(*registration);
  // The timer gets only a weak reference; the handler's strong one keeps the content alive until
  // then.
  discard_after(content, sharing.content_lifetime);
  return {};
}

}  // namespace velmo::share_notes
