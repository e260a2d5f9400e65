// The tray's update entry and the state through which a running update check owns it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace velmo::updates {

inline constexpr std::string_view kUpdateMenuItemId = "check-for-updates";

inline constexpr std::string_view kCheckForUpdatesLabel = "Check for updates";
inline constexpr std::string_view kCheckingForUpdatesLabel = "Checking for updates\u2026";
inline constexpr std::string_view kDownloadingUpdateLabel = "Downloading update\u2026";
inline constexpr std::string_view kUpdateDownloadedLabel = "Update downloaded";

// The update entry of the tray menu. Changes may fail; callers ignore that.
class MenuEntryPort {
 public:
  virtual ~MenuEntryPort() = default;
  virtual void set_text(std::string text) = 0;
  virtual void set_enabled(bool enabled) = 0;
};

// One per application, registered while the tray menu is built.
struct UpdateMenu {
  explicit UpdateMenu(std::shared_ptr<MenuEntryPort> entry) : item(std::move(entry)) {}

  std::shared_ptr<MenuEntryPort> item;
  std::atomic<bool> busy{false};  // true while an update check runs
};

}  // namespace velmo::updates
