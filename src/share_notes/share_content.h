// What one share hands to the share sheet: the title and text, held until whoever comes
// first takes them, the data-requested handler (to supply them) or the clean-up (to
// discard them). Shared by reference count; the lock makes the taking safe from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace velmo::share_notes {

struct SharedNotes {
  std::string title;
  std::string text;
};

class ShareContent {
 public:
  ShareContent(std::string title, std::string text);
  ShareContent(const ShareContent&) = delete;
  ShareContent& operator=(const ShareContent&) = delete;

  // Moves the notes out, leaving the content empty; nullopt when already taken.
  [[nodiscard]] std::optional<SharedNotes> take();

  // Whether the notes are still waiting to be taken.
  [[nodiscard]] bool holds_notes() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SharedNotes> notes_;
};

}  // namespace velmo::share_notes
