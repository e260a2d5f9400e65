// Waiting, from a helper thread, for a window that the thread under test opens.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace velmo::framework::win32::testing {

// Generous on purpose: a loaded machine may take a while to bring wine's windows up.
inline constexpr auto kPatience = std::chrono::seconds(30);

// The class the tests give the hand-over windows of their running instances.
inline constexpr wchar_t kHandOverClass[] = L"VelmoHandOverWindow";

// The first top-level window of `class_name` (and `title`, when given) that `accept`
// takes, or null once the patience is spent.
inline HWND wait_for_window(
    const wchar_t* class_name, const wchar_t* title,
    const std::function<bool(HWND)>& accept = [](HWND) { return true; }) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    HWND window = FindWindowW(class_name, title);
    if (window != nullptr && IsWindowVisible(window) && accept(window)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

}  // namespace velmo::framework::win32::testing
