#include "framework/single_instance.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "framework/process_arguments.h"
#include "framework/win32/hand_over.h"
#include "support/win32/unique_handle.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

// How long a second start waits for the running instance to take its command line.
constexpr std::chrono::seconds kHandOverPatience(30);

// The identifier names a mutex in the session's namespace and the hand-over window; one
// that cannot be a kernel object name leaves the program to run as the only one.
bool usable_identifier(const std::string& identifier) {
  return !identifier.empty() && identifier.size() < 200 && identifier.find('\\') == std::string::npos;
}

std::string working_directory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : winapi::to_utf8(path.native());
}

// Uniqueness through a named mutex per identifier in the session: the first start creates
// it and a hand-over window; a later start finds the mutex taken, hands its command line
// and working directory to that window and ends with status 0.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}

  Expected<void, std::string> initialise(const AppHandle& app) override {
    const std::string& identifier = app.config().identifier;
    if (!usable_identifier(identifier)) return {};
    const std::wstring name = winapi::to_wide(identifier);
    winapi::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
    const DWORD created = GetLastError();
    if (created == ERROR_ALREADY_EXISTS || created == ERROR_ACCESS_DENIED) hand_over_and_exit(name);
    if (!mutex) return {};
    auto window = win32::HandOverWindow::create(name, [this, app](win32::HandOver hand_over) {
      if (handler_) handler_(app, std::move(hand_over.arguments), std::move(hand_over.working_directory));
    });
    if (!window) return Unexpected("single instance: " + window.error());
    mutex_ = std::move(mutex);
    window_ = std::move(*window);
    return {};
  }

 private:
  [[noreturn]] static void hand_over_and_exit(const std::wstring& identifier) {
    // Whether or not the running instance takes it, this start ends here with status 0.
    (void)win32::hand_over_to_running_instance(identifier, {process_arguments(), working_directory()},
                                               kHandOverPatience);
    std::fflush(nullptr);
    ExitProcess(0);
  }

  SecondStartHandler handler_;
  winapi::UniqueHandle mutex_;
  std::unique_ptr<win32::HandOverWindow> window_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondStartHandler on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_start));
}

}  // namespace velmo::framework
