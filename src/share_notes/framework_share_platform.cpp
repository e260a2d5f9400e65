#include "framework/ui_thread.h"
#include "share_notes/share_platform.h"

namespace velmo::share_notes {

namespace {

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

}  // namespace

std::shared_ptr<SharePlatform> framework_share_platform() { return std::make_shared<FrameworkSharePlatform>(); }

}  // namespace velmo::share_notes
