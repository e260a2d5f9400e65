// What sharing needs from the platform: posting to the UI thread and the share sheet.
#pragma once

#include <memory>

#include "framework/share_sheet.h"
#include "framework/ui_thread.h"
#include "support/unique_function.h"

namespace velmo::share_notes {

class SharePlatform {
 public:
  virtual ~SharePlatform() = default;

  // Queues `job` for the UI thread, from any thread. False when it cannot be queued. A
  // queued job may still be destroyed unrun (the event loop ended).
  [[nodiscard]] virtual bool post_to_ui_thread(Job job) = 0;

  // The share sheet interop; called on the UI thread.
  [[nodiscard]] virtual framework::ShareResult<std::shared_ptr<framework::ShareSheetInterop>> share_sheet_interop() = 0;
};

// The framework's UI thread and share sheet. Inline, so it is compiled into the program
// that links a backend, which then resolves the backend's functions in any library order.
class FrameworkSharePlatform final : public SharePlatform {
 public:
  bool post_to_ui_thread(Job job) override {
    framework::run_on_ui_thread(std::move(job));
    return true;
  }
  framework::ShareResult<std::shared_ptr<framework::ShareSheetInterop>> share_sheet_interop() override {
    return framework::get_share_sheet_interop();
  }
};

[[nodiscard]] inline std::shared_ptr<SharePlatform> framework_share_platform() {
  return std::make_shared<FrameworkSharePlatform>();
}

}  // namespace velmo::share_notes
