#include "framework/win32/share_content.h"

#include <utility>

namespace velmo::framework::win32 {

ShareContent::ShareContent(SharedStrings strings) : strings_(std::move(strings)) {}

std::optional<SharedStrings> ShareContent::take() {
  std::optional<SharedStrings> taken;
  std::lock_guard lock(mutex_);
  taken.swap(strings_);
  return taken;
}

bool ShareContent::holds_strings() const {
  std::lock_guard lock(mutex_);
  return strings_.has_value();
}

void discard_after(Runtime& runtime, std::weak_ptr<ShareContent> content, std::chrono::milliseconds delay) {
  runtime.spawn_after(delay, [content = std::move(content)] {
    if (const auto strong = content.lock()) {
      // The strings, if still there, are destroyed here, on the runtime's worker.
      (void)strong->take();
    }
  });
}

}  // namespace velmo::framework::win32
