// What one share hands to the Windows share sheet: the title and text as runtime strings,
// held until whoever comes first takes them, the data-requested handler (to supply them)
// or the clean-up (to discard them). Shared by reference count; the lock makes the taking
// safe from any thread. Internal to the Windows backend.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/runtime.h"
#include "framework/share_sheet.h"
#include "framework/win32/hstring.h"

namespace velmo::framework::win32 {

// How long a share's strings wait for the sheet's data request.
inline constexpr std::chrono::milliseconds kShareContentLifetime = std::chrono::seconds(30);

struct SharedStrings {
  UniqueHString title;
  UniqueHString text;
};

class ShareContent {
 public:
  explicit ShareContent(SharedStrings strings);
  ShareContent(const ShareContent&) = delete;
  ShareContent& operator=(const ShareContent&) = delete;

  // Moves the strings out, leaving the content empty; nullopt when already taken.
  [[nodiscard]] std::optional<SharedStrings> take();

  // Whether the strings are still waiting to be taken.
  [[nodiscard]] bool holds_strings() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SharedStrings> strings_;
};

// Has `runtime`, after `delay`, take the strings out of `content` if the content still
// exists and still holds them, and drop them. The delayed task keeps only a weak
// reference, so it never extends the content's life; a runtime that stops first drops the
// task, and the strings then go with the content.
void discard_after(Runtime& runtime, std::weak_ptr<ShareContent> content, std::chrono::milliseconds delay);

// show_share_sheet, with the strings waiting `content_lifetime` for the sheet's data request.
[[nodiscard]] ShareResult<void> show_share_sheet_for(NativeWindow window, ShareData data,
                                                     std::chrono::milliseconds content_lifetime, Runtime& runtime);

}  // namespace velmo::framework::win32
