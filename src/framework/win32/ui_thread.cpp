#include "framework/win32/ui_thread.h"

#include <objbase.h>

#include <cstdlib>
#include <utility>

#include "framework/platform.h"
#include "framework/win32/window_class.h"

namespace velmo::framework::win32 {

namespace {

constexpr wchar_t kClassName[] = L"UiThreadQueueWindow";
constexpr UINT kRunJobs = WM_APP + 1;

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  remember_window_object(window, message, lparam);
  if (message == kRunJobs) {
    if (auto* queue = window_object<UiThreadQueue>(window)) queue->run_waiting_jobs();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

SingleThreadedApartment::SingleThreadedApartment()
    : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}

SingleThreadedApartment::~SingleThreadedApartment() {
  if (joined_) CoUninitialize();
}

Expected<std::shared_ptr<UiThreadQueue>, std::string> UiThreadQueue::create() {
  auto queue = std::make_shared<UiThreadQueue>(Key{});
  if (!register_window_class(kClassName, queue_procedure)) {
    return Unexpected(std::string("the UI thread's window class could not be registered"));
  }
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), queue.get());
  if (window == nullptr) return Unexpected(std::string("the UI thread's message window could not be created"));
  std::lock_guard lock(queue->mutex_);
  queue->window_ = window;
  return queue;
}

UiThreadQueue::~UiThreadQueue() {
  std::deque<Job> unrun;
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = std::exchange(window_, nullptr);
    unrun.swap(jobs_);
  }
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  // The jobs are destroyed here, outside the lock and before the apartment is left: what
  // they own may post again or release COM objects.
  unrun.clear();
}

bool UiThreadQueue::post(Job job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (!wake_posted_ && window_ != nullptr) {
    wake_posted_ = PostMessageW(window_, kRunJobs, 0, 0) != FALSE;
  }
  return true;
}

void UiThreadQueue::run_waiting_jobs() {
  std::deque<Job> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(jobs_);
    wake_posted_ = false;
  }
  for (auto& job : batch) job();
}

int run_message_loop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace velmo::framework::win32

namespace velmo::framework {

UiThreadRef platform::default_ui_thread() {
  // One poster for the process, made by the first call: the calling thread, which runs
  // the application, is the UI thread. A system that refuses the thread a window ends the
  // process: nothing could reach the user interface.
  static const UiThreadRef ui_thread = [] {
    auto queue = win32::UiThreadQueue::create();
    if (!queue) std::abort();
    return UiThreadRef(std::move(*queue));
  }();
  return ui_thread;
}

}  // namespace velmo::framework
