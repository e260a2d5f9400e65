#include "framework/single_instance.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "framework/process_arguments.h"
#include "framework/win32/instance_lock.h"
#include "framework/win32/window_class.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {

namespace {

// How long a second start waits for the running instance to take its command line.
constexpr std::chrono::seconds kHandOverPatience(30);
// The hand-over window's class is the application's name and this: later starts, of this
// build or another, find the running instance by it.
constexpr wchar_t kHandOverRole[] = L"HandOverWindow";

std::string working_directory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : velmo::win32::to_utf8(path.native());
}

// Uniqueness through a named mutex per identifier in the session: the first start takes
// it and makes a hand-over window; a later start finds it taken, hands its command line
// and working directory to that window and ends with status 0.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondStartHandler handler) : handler_(std::move(handler)) {}

  Expected<void, std::string> initialise(const AppHandle& app) override {
    const std::string& identifier = app.config().identifier;
    const std::wstring hand_over_class = win32::application_window_class(app.config().product_name, kHandOverRole);
    // The hand-over arrives inside another process's WM_COPYDATA, which waits for the
    // answer: the handler runs on a later turn of the UI thread's loop instead.
    auto outcome = win32::lock_instance(identifier, hand_over_class, [this, app](win32::HandOver hand_over) {
      if (!handler_) return;
      (void)app.ui_thread()->post([this, app, hand_over = std::move(hand_over)]() mutable {
        handler_(app, std::move(hand_over.arguments), std::move(hand_over.working_directory));
      });
    });
    if (!outcome) return Unexpected("single instance: " + outcome.error());
    if (std::holds_alternative<win32::HeldElsewhere>(*outcome)) hand_over_and_exit(hand_over_class, identifier);
    if (auto* lock = std::get_if<std::unique_ptr<win32::InstanceLock>>(&*outcome)) lock_ = std::move(*lock);
    return {};
  }

 private:
  [[noreturn]] static void hand_over_and_exit(const std::wstring& hand_over_class, const std::string& identifier) {
    // Whether or not the running instance takes it, this start ends here with status 0.
    (void)win32::hand_over_to_running_instance(hand_over_class, velmo::win32::to_wide(identifier),
                                               {process_arguments(), working_directory()}, kHandOverPatience);
    std::fflush(nullptr);
    ExitProcess(0);
  }

  SecondStartHandler handler_;
  std::unique_ptr<win32::InstanceLock> lock_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondStartHandler on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_start));
}

}  // namespace velmo::framework
