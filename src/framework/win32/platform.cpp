// The Windows backend's part of the platform list: the UI thread's poster and the
// default window icon.
#include "framework/platform.h"

#include <windows.h>

#include <cstdlib>

#include "framework/win32/icon_handle.h"
#include "framework/win32/ui_thread_queue.h"

namespace velmo::framework {

namespace {

// The process's UI thread: a poster that owns its queue and the queue's window.
class OwningUiThread final : public UiThread {
 public:
  explicit OwningUiThread(std::unique_ptr<win32::UiThreadQueue> queue)
      : queue_(std::move(queue)), poster_(queue_->ui_thread()) {}
  bool post(Job job) override { return poster_->post(std::move(job)); }

 private:
  std::unique_ptr<win32::UiThreadQueue> queue_;
  UiThreadRef poster_;
};

}  // namespace

UiThreadRef platform::default_ui_thread() {
  // The calling thread, which runs the application, is the UI thread. A system that
  // refuses it a window ends the process: nothing could reach the user interface.
  auto queue = win32::UiThreadQueue::create();
  if (!queue) std::abort();
  return std::make_shared<OwningUiThread>(std::move(*queue));
}

std::optional<RgbaImage> platform::load_default_window_icon(std::string_view) {
  // The icon group 32512 of the executable, at the size of a window's large icon.
  return win32::default_icon_image(GetSystemMetrics(SM_CXICON));
}

}  // namespace velmo::framework
