// The two sides of a second start: the running instance's hand-over window, which takes
// the command lines of later starts, and the later start's delivery to it.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "framework/win32/hand_over_message.h"
#include "framework/win32/window_class.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework::win32 {

using HandOverHandler = UniqueFunction<void(HandOver hand_over)>;

// A hidden message window of the class `window_class`, named after the application
// identifier. Each hand-over that reaches it is given to the handler, on the thread that
// created the window.
class HandOverWindow {
 public:
  [[nodiscard]] static Expected<std::unique_ptr<HandOverWindow>, std::string> create(const std::wstring& window_class,
                                                                                     const std::wstring& identifier,
                                                                                     HandOverHandler handler);
  HandOverWindow(const HandOverWindow&) = delete;
  HandOverWindow& operator=(const HandOverWindow&) = delete;

  struct Key {
    explicit Key() = default;
  };
  HandOverWindow(Key, HandOverHandler handler) : handler_(std::move(handler)) {}

  // Window procedure's part: takes one WM_COPYDATA; true when it was a hand-over.
  bool receive(const COPYDATASTRUCT& data);

 private:
  HandOverHandler handler_;
  UniqueWindow window_;
};

// Waits up to `patience` for the hand-over window of `window_class` and `identifier` and
// sends it the hand-over; true when the running instance took it.
bool hand_over_to_running_instance(const std::wstring& window_class, const std::wstring& identifier,
                                   const HandOver& hand_over, std::chrono::milliseconds patience);

}  // namespace velmo::framework::win32
