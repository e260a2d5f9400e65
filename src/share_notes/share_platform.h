// What sharing needs from the platform: posting to the UI thread and the share sheet.
#pragma once

#include <memory>

#include "framework/share_sheet.h"
#include "support/unique_function.h"

namespace velmo::share_notes {

class SharePlatform {
 public:
  virtual ~SharePlatform() = default;

  // Queues `job` for the UI thread, from any thread. False when it cannot be queued. A
  // queued job may still be destroyed unrun (the event loop ended).
  [[nodiscard]] virtual bool post_to_ui_thread(Job job) = 0;

  // The share sheet; called on the UI thread.
  [[nodiscard]] virtual framework::ShareResult<std::shared_ptr<framework::ShareSheet>> share_sheet() = 0;
};

using UiThreadPoster = void (*)(Job job);
using ShareSheetSource = framework::ShareResult<std::shared_ptr<framework::ShareSheet>> (*)();

// The platform made of the framework's functions (framework::run_on_ui_thread and
// framework::get_share_sheet), named by the program that links their backend.
[[nodiscard]] std::shared_ptr<SharePlatform> framework_share_platform(UiThreadPoster post_to_ui_thread,
                                                                      ShareSheetSource share_sheet);

}  // namespace velmo::share_notes
