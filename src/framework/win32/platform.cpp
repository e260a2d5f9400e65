// The Windows backend's part of the platform list: the UI thread's poster and the
// default window icon.
#include "framework/platform.h"

#include <windows.h>

#include <cstdlib>

#include "framework/win32/icon_handle.h"
#include "framework/win32/ui_thread_queue.h"

namespace velmo::framework {

namespace {

UiThreadRef make_ui_thread() {
  // A system that refuses the thread a window ends the process: nothing could reach the
  // user interface.
  auto queue = win32::UiThreadQueue::create();
  if (!queue) std::abort();
  return std::move(*queue);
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
