#include "framework/win32/ui_thread_queue.h"

#include <windows.h>

#include <deque>
#include <mutex>

#include "framework/win32/window_class.h"

namespace velmo::framework::win32 {

namespace {

constexpr wchar_t kClassName[] = L"UiThreadQueueWindow";
constexpr UINT kRunJobs = WM_APP + 1;

}  // namespace

struct UiThreadQueue::Shared {
  std::mutex mutex;
  std::deque<Job> jobs;      // under mutex
  HWND window = nullptr;     // under mutex; null once the queue is gone
  bool wake_posted = false;  // under mutex: a kRunJobs message is on its way

  void run_waiting_jobs() {
    std::deque<Job> batch;
    {
      std::lock_guard lock(mutex);
      // Taking the whole queue lets jobs run without the lock, so they may post. Three posts
      // before the loop turns make one message and a batch of three; a job posted during the batch
      // finds wake_posted false and sends a new message.
      batch.swap(jobs);
      wake_posted = false;
    }
    for (auto& job : batch) job();
  }
};

namespace {

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  remember_window_object(window, message, lparam);
  if (message == kRunJobs) {
    if (auto* shared = window_object<UiThreadQueue::Shared>(window)) shared->run_waiting_jobs();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// True when the job was queued; a dropped job is destroyed outside the lock, since what it
// owns may post again.
bool post_to(const std::shared_ptr<UiThreadQueue::Shared>& shared, Job job) {
  // Declared before the lock, hence destroyed after it is released.
  Job dropped;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->window == nullptr) {
      dropped = std::move(job);
      return false;
    }
    shared->jobs.push_back(std::move(job));
    if (!shared->wake_posted) {
      // If Windows refuses the message, the flag stays false and the next post tries again.
      shared->wake_posted = PostMessageW(shared->window, kRunJobs, 0, 0) != FALSE;
    }
  }
  return true;
}

}  // namespace

Expected<std::unique_ptr<UiThreadQueue>, std::string> UiThreadQueue::create() {
  if (!register_window_class(kClassName, queue_procedure)) {
    return Unexpected(std::string("the UI thread's window class could not be registered"));
  }
  auto shared = std::make_shared<Shared>();
  // The window gets a raw pointer without a reference, so the destructor has to clear it while the
  // state still exists.
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), shared.get());
  if (window == nullptr) return Unexpected(std::string("the UI thread's message window could not be created"));
  // No lock is needed yet, as no other thread can reach the state.
  shared->window = window;
  return std::make_unique<UiThreadQueue>(Key{}, std::move(shared));
}

UiThreadQueue::~UiThreadQueue() {
  // Outlives the lock and the window: a job whose destruction posts again finds the window null,
  // and its new job is dropped.
  std::deque<Job> unrun;
  HWND window = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    window = std::exchange(shared_->window, nullptr);
    unrun.swap(shared_->jobs);
  }
  if (window != nullptr) {
    // Cleared first, so messages sent during destruction find no object. Windows lets only the
    // creating thread destroy the window.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

namespace {

class QueuedUiThread final : public UiThread {
 public:
  explicit QueuedUiThread(std::shared_ptr<UiThreadQueue::Shared> shared) : shared_(std::move(shared)) {}
  bool post(Job job) override { return post_to(shared_, std::move(job)); }

 private:
  std::shared_ptr<UiThreadQueue::Shared> shared_;
};

}  // namespace

UiThreadRef UiThreadQueue::ui_thread() const { return std::make_shared<QueuedUiThread>(shared_); }

int run_message_loop() {
  MSG message{};
  for (;;) {
    // Three outcomes despite the type: zero for the quit message, negative for an error, positive
    // for a message to dispatch.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got < 0) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace velmo::framework::win32
