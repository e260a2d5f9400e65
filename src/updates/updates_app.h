// What the update paths use of the application: its updater section and version, where
// its local data lives, the message-box service, the notification it gives as it ends for
// an installer, the runtime, and its exit clean-up.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/runtime.h"
#include "framework/updater/updater.h"
#include "support/expected.h"
#include "updates/update_messages.h"

namespace velmo::updates {

struct UpdateTimeLimits {
  std::chrono::milliseconds check = std::chrono::seconds(15);
  std::chrono::milliseconds download = std::chrono::seconds(120);
};

// A cheap copy, handed to each update task.
struct UpdatesApp {
  framework::updater::UpdaterSettings updater;  // the configuration's updater section and the version
  std::function<Expected<std::filesystem::path, std::string>()> local_data_dir;
  std::shared_ptr<MessageBoxPort> message_box;
  // Tells the user, as the program ends for a staged update's installer, that the update is
  // being installed (the caption and kInstallingMessage); returns once it is shown. Empty:
  // nothing is shown.
  std::function<void(std::string_view caption, std::string_view text)> announce_install;
  framework::Runtime* runtime = nullptr;  // outlives every update task
  std::function<void()> exit_cleanup;
  UpdateTimeLimits limits;
};

// True when the updater section's "pubkey" is not blank.
[[nodiscard]] bool updates_enabled(const UpdatesApp& app);

}  // namespace velmo::updates
