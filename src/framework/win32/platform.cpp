// The Windows backend's part of the platform list: the UI thread's poster and the
// default window icon.
#include "framework/platform.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>

#include "framework/win32/icon_handle.h"
#include "framework/win32/ui_thread_queue.h"

namespace velmo::framework {

namespace {

// The calling thread's membership of a single-threaded COM apartment, which the webview
// and the shell's COM objects require of the UI thread.
class SingleThreadedApartment {
 public:
  SingleThreadedApartment()
      : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~SingleThreadedApartment() {
    if (joined_) CoUninitialize();
  }
  SingleThreadedApartment(const SingleThreadedApartment&) = delete;
  SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;

 private:
  bool joined_;
};

// The process's UI thread: a poster that owns its queue and the queue's window, on a
// thread in a single-threaded apartment.
class OwningUiThread final : public UiThread {
 public:
  explicit OwningUiThread(std::unique_ptr<SingleThreadedApartment> apartment,
                          std::unique_ptr<win32::UiThreadQueue> queue)
      : apartment_(std::move(apartment)), queue_(std::move(queue)), poster_(queue_->ui_thread()) {}
  bool post(Job job) override { return poster_->post(std::move(job)); }

 private:
  std::unique_ptr<SingleThreadedApartment> apartment_;  // first: left last
  std::unique_ptr<win32::UiThreadQueue> queue_;
  UiThreadRef poster_;
};

UiThreadRef make_ui_thread() {
  // The apartment first, before anything on the thread uses COM. A system that refuses
  // the thread a window ends the process: nothing could reach the user interface.
  auto apartment = std::make_unique<SingleThreadedApartment>();
  auto queue = win32::UiThreadQueue::create();
  if (!queue) std::abort();
  return std::make_shared<OwningUiThread>(std::move(apartment), std::move(*queue));
}

}  // namespace

UiThreadRef platform::default_ui_thread() {
  // One poster for the process, made by the first call: the calling thread, which runs
  // the application, is the UI thread.
  static const UiThreadRef ui_thread = make_ui_thread();
  return ui_thread;
}

std::optional<RgbaImage> platform::load_default_window_icon(std::string_view) {
  // The icon group 32512 of the executable, at the size of a window's large icon.
  return win32::default_icon_image(GetSystemMetrics(SM_CXICON));
}

}  // namespace velmo::framework
