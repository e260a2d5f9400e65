#include "share_notes/share_platform.h"

#include <utility>

namespace velmo::share_notes {

namespace {

class FrameworkSharePlatform final : public SharePlatform {
 public:
  FrameworkSharePlatform(UiThreadPoster post, ShareSheetInteropSource interop) : post_(post), interop_(interop) {}

  bool post_to_ui_thread(Job job) override {
    post_(std::move(job));
    return true;
  }
  framework::ShareResult<std::shared_ptr<framework::ShareSheetInterop>> share_sheet_interop() override {
    return interop_();
  }

 private:
  UiThreadPoster post_;
  ShareSheetInteropSource interop_;
};

}  // namespace

std::shared_ptr<SharePlatform> framework_share_platform(UiThreadPoster post_to_ui_thread,
                                                        ShareSheetInteropSource share_sheet_interop) {
  return std::make_shared<FrameworkSharePlatform>(post_to_ui_thread, share_sheet_interop);
}

}  // namespace velmo::share_notes
