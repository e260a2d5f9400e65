#include "framework/win32/share_content.h"

#include <cstdlib>
#include <system_error>
#include <thread>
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

void discard_after(std::weak_ptr<ShareContent> content, std::chrono::milliseconds delay) {
  try {
    std::thread([content = std::move(content), delay] {
      std::this_thread::sleep_for(delay);
      if (const auto strong = content.lock()) {
        // The strings, if still there, are destroyed here, on this thread.
        (void)strong->take();
      }
    }).detach();
  } catch (const std::system_error&) {
    // The system refused a thread: that is not a state the program can go on from.
    std::abort();
  }
}

}  // namespace velmo::framework::win32
