// Lets a test be the UI thread: the calling thread runs the default main context (where
// the code under test receives its D-Bus calls and posted jobs) while a helper thread does
// the blocking part, such as a panel's D-Bus calls or waiting for a box's answer.
#pragma once

#include <glib.h>

#include <atomic>
#include <thread>
#include <type_traits>
#include <utility>

namespace velmo::testing {

template <class F>
auto run_off_ui_thread(F&& work) {
  using Result = std::invoke_result_t<F&>;
  std::atomic<bool> done{false};
  const auto finish = [&] {
    done = true;
    g_main_context_wakeup(nullptr);
  };
  if constexpr (std::is_void_v<Result>) {
    std::thread helper([&] {
      work();
      finish();
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    helper.join();
  } else {
    Result result{};
    std::thread helper([&] {
      result = work();
      finish();
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    helper.join();
    return result;
  }
}

// Runs what is pending on the default main context without blocking.
inline void run_pending_ui_jobs() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace velmo::testing
