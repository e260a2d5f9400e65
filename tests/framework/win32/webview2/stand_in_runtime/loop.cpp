#include <deque>
#include <utility>

#include "stand_in_runtime/fault.h"
#include "stand_in_runtime/runtime.h"

namespace velmo::stand_in {

namespace {

constexpr UINT run_jobs_message = WM_APP + 1;
constexpr UINT_PTR wait_timer = 1;

HWND loop_window = nullptr;
std::deque<std::function<void()>> jobs;
std::function<bool()> waiting_for;
std::function<void()> after_wait;

void check_wait() {
  if (!waiting_for || !waiting_for()) return;
  waiting_for = nullptr;
  KillTimer(loop_window, wait_timer);
  post(std::exchange(after_wait, nullptr));
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_jobs_message) {
    // One job a turn, so that the program's own messages interleave as with the runtime.
    if (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
      if (!jobs.empty()) PostMessageW(loop_window, run_jobs_message, 0, 0);
    }
    check_wait();
    return 0;
  }
  if (message == WM_TIMER && wparam == wait_timer) {
    check_wait();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool start_loop() {
  if (loop_window != nullptr) return true;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(L"WebView2Loader.dll");
  window_class.lpszClassName = L"VelmoStandInRuntimeLoop";
  RegisterClassExW(&window_class);
  loop_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
  return loop_window != nullptr;
}

void post(std::function<void()> job) {
  jobs.push_back(std::move(job));
  if (jobs.size() == 1) PostMessageW(loop_window, run_jobs_message, 0, 0);
}

void wait_until(std::function<bool()> condition, std::function<void()> then) {
  if (waiting_for) fault("the stand-in's script waits for two things at once");
  waiting_for = std::move(condition);
  after_wait = std::move(then);
  SetTimer(loop_window, wait_timer, 20, nullptr);
  PostMessageW(loop_window, run_jobs_message, 0, 0);
}

}  // namespace velmo::stand_in
