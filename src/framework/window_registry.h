// The windows of an application backend by label. The backend changes it on the UI thread
// only; its lock lets other threads look a window up meanwhile.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace velmo::framework {

template <class Window>
class WindowRegistry {
 public:
  using Windows = std::map<std::string, std::shared_ptr<Window>, std::less<>>;

  // What erase removed: the window (null when there was none) and whether any is left.
  struct Erased {
    std::shared_ptr<Window> window;
    bool none_left = false;
  };

  [[nodiscard]] bool contains(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
  }

  // Adds `window` as `label`; false, and nothing changed, when that label is taken.
  bool add(std::string label, std::shared_ptr<Window> window) {
    std::lock_guard lock(mutex_);
    return windows_.emplace(std::move(label), std::move(window)).second;
  }

  // The window `label`, or null.
  [[nodiscard]] std::shared_ptr<Window> find(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  }

  // The first window (in label order) for which `matches` is true, or null. `matches` runs
  // under the lock, so it must not use the registry.
  [[nodiscard]] std::shared_ptr<Window> find_if(const std::function<bool(const Window&)>& matches) const {
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_) {
      if (matches(*window)) return window;
    }
    return nullptr;
  }

  // Removes the window `label`; the caller destroys it, outside the lock.
  Erased erase(std::string_view label) {
    std::lock_guard lock(mutex_);
    Erased erased;
    if (const auto found = windows_.find(label); found != windows_.end()) {
      erased.window = std::move(found->second);
      windows_.erase(found);
    }
    erased.none_left = windows_.empty();
    return erased;
  }

  // Empties the registry; the caller destroys the windows, outside the lock.
  Windows take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(windows_, {});
  }

 private:
  mutable std::mutex mutex_;
  Windows windows_;
};

}  // namespace velmo::framework
