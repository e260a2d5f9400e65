/*
 * Hands the notes to the first caller of take, under a lock shared with holds_notes.
 */
#include "share_notes/share_content.h"

#include <utility>

namespace velmo::share_notes {

ShareContent::ShareContent(std::string title, std::string text)
    : notes_(SharedNotes{std::move(title), std::move(text)}) {}

std::optional<SharedNotes> ShareContent::take() {
  std::optional<SharedNotes> taken;
  std::lock_guard lock(mutex_);
  // Swapping with an empty optional leaves notes_ disengaged; a plain move would leave it engaged
  // with moved-from strings.
  taken.swap(notes_);
  return taken;
}

bool ShareContent::holds_notes() const {
  std::lock_guard lock(mutex_);
  return notes_.has_value();
}

}  // namespace velmo::share_notes
