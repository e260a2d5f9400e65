#include "framework/win32/hand_over.h"

#include <limits>
#include <thread>

namespace velmo::framework::win32 {

namespace {

LRESULT CALLBACK hand_over_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  remember_window_object(window, message, lparam);
  // A true result tells the sender that the hand-over was taken; with no receiver attached the
  // answer is false.
  if (message == WM_COPYDATA && lparam != 0) {
    if (auto* receiver = window_object<HandOverWindow>(window)) {
      return receiver->receive(*reinterpret_cast<const COPYDATASTRUCT*>(lparam)) ? TRUE : FALSE;
    }
    return FALSE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Expected<std::unique_ptr<HandOverWindow>, std::string> HandOverWindow::create(const std::wstring& window_class,
                                                                              const std::wstring& identifier,
                                                                              HandOverHandler handler) {
  if (!register_window_class(window_class.c_str(), hand_over_procedure)) {
    return Unexpected(std::string("the hand-over window class could not be registered"));
  }
  auto receiver = std::make_unique<HandOverWindow>(Key{}, std::move(handler));
  HWND window = CreateWindowExW(0, window_class.c_str(), identifier.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                this_module(), receiver.get());
  if (window == nullptr) return Unexpected(std::string("the hand-over window could not be created"));
  receiver->window_ = UniqueWindow(window);
  return receiver;
}

bool HandOverWindow::receive(const COPYDATASTRUCT& data) {
  if (data.dwData != kHandOverTag || (data.cbData > 0 && data.lpData == nullptr)) return false;
  // The message's memory is valid only during the call; decoding copies it into strings the
  // handler can keep.
  auto hand_over = decode_hand_over(std::string_view(static_cast<const char*>(data.lpData), data.cbData));
  if (!hand_over) return false;
  if (handler_) handler_(std::move(*hand_over));
  return true;
}

bool hand_over_to_running_instance(const std::wstring& window_class, const std::wstring& identifier,
                                   const HandOver& hand_over, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  HWND window = nullptr;
  // The running instance holds the mutex from its start but makes its window a moment
  // later; a start in between waits for it.
  for (;;) {
    window = FindWindowExW(HWND_MESSAGE, nullptr, window_class.c_str(), identifier.c_str());
    if (window != nullptr || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (window == nullptr) return false;
  const std::string data = encode_hand_over(hand_over);
  if (data.size() > std::numeric_limits<DWORD>::max()) return false;
  COPYDATASTRUCT message{kHandOverTag, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
  // The running instance will bring its window forward; the start the user just made is
  // allowed to let it.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != 0) AllowSetForegroundWindow(process);
  DWORD_PTR answer = FALSE;
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const UINT timeout = static_cast<UINT>(std::max<long long>(remaining.count(), 1000));
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_ABORTIFHUNG, timeout,
                          &answer) == 0) {
    return false;
  }
  return answer != FALSE;
}

}  // namespace velmo::framework::win32
