// The application handle: a cheap copy that any thread may hold. It gives the built-in
// configuration, the state registry, the asynchronous runtime, the default window icon,
// the windows (on the UI thread) and the exit of the event loop.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "framework/app_config.h"
#include "framework/image.h"
#include "framework/runtime.h"
#include "framework/state_registry.h"
#include "framework/ui_thread.h"
#include "framework/webview_window.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

// What a backend provides for the application's windows and event loop. Called on the
// UI thread, except get_webview_window, which any thread may call.
class AppBackend {
 public:
  virtual ~AppBackend() = default;
  virtual Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions options) = 0;
  [[nodiscard]] virtual std::optional<WebviewWindow> get_webview_window(std::string_view label) const = 0;
  // Ends the event loop; the application's run returns `status`.
  virtual void exit(int status) = 0;
  // Runs the event loop on the calling thread until it ends and returns the exit status.
  // `on_ready` runs once on the loop's first turn, unless an exit came first.
  virtual int run(Job on_ready) = 0;
};

// The parts of the application that every handle shares. The backend is attached once,
// before the first handle is given to anyone else.
struct AppShared {
  AppShared(AppConfig app_config, std::optional<RgbaImage> icon, UiThreadRef ui)
      : config(std::move(app_config)), default_window_icon(std::move(icon)), ui_thread(std::move(ui)) {}

  const AppConfig config;
  const std::optional<RgbaImage> default_window_icon;
  const UiThreadRef ui_thread;  // runs jobs on the UI thread, from any thread
  StateRegistry state;
  Runtime runtime;
  std::weak_ptr<AppBackend> backend;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {}

  [[nodiscard]] const AppConfig& config() const { return shared_->config; }
  // The application's default window icon; absent when the icon could not be loaded.
  [[nodiscard]] const std::optional<RgbaImage>& default_window_icon() const { return shared_->default_window_icon; }
  [[nodiscard]] Runtime& runtime() const { return shared_->runtime; }
  // Any thread. The poster of the UI thread, for jobs that touch the user interface.
  [[nodiscard]] const UiThreadRef& ui_thread() const { return shared_->ui_thread; }

  // The registered object of type `T`; aborts when there is none.
  template <class T>
  [[nodiscard]] T& state() const {
    return shared_->state.get<T>();
  }
  // Registers `object` for the life of the application; a second object of a type aborts.
  template <class T>
  void manage(std::unique_ptr<T> object) const {
    shared_->state.manage(std::move(object));
  }

  // Any thread. The window labelled `label`, if it exists (its calls belong on the UI thread).
  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  // UI thread. Creates and shows a window; a second window with the same label is an error.
  Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions options) const;

  // Any thread. Ends the event loop on its next turn with `status`.
  void exit(int status) const;

 private:
  std::shared_ptr<AppShared> shared_;
};

}  // namespace velmo::framework
