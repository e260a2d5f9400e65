/*
 * Adapts two plain function pointers to the SharePlatform interface, so code that shares can post
 * jobs and fetch the sheet without naming the backend. Both pointers are called unchecked, so
 * neither may be null.
 */
#include "share_notes/share_platform.h"

#include <utility>

namespace velmo::share_notes {

namespace {

class FrameworkSharePlatform final : public SharePlatform {
 public:
  FrameworkSharePlatform(UiThreadPoster post, ShareSheetSource sheet) : post_(post), sheet_(sheet) {}

  bool post_to_ui_thread(Job job) override {
    post_(std::move(job));
    // The poster returns nothing, so true only means the job was handed over.
    return true;
  }
  framework::ShareResult<std::shared_ptr<framework::ShareSheet>> share_sheet() override { return sheet_(); }

 private:
  UiThreadPoster post_;
  ShareSheetSource sheet_;
};

}  // namespace

std::shared_ptr<SharePlatform> framework_share_platform(UiThreadPoster post_to_ui_thread,
                                                        ShareSheetSource share_sheet) {
  return std::make_shared<FrameworkSharePlatform>(post_to_ui_thread, share_sheet);
}

}  // namespace velmo::share_notes
