// The Windows backend of the webview application: the message loop of the UI thread and
// the windows, each with a WebView2 webview whose requests of the command scheme go to the
// application.
#include <windows.h>

#include <memory>
#include <utility>

#include "framework/app.h"
#include "framework/ipc/webview_app.h"
#include "framework/ipc/webview_backend.h"
#include "framework/paths.h"
#include "framework/platform.h"
#include "framework/win32/icon.h"
#include "framework/win32/ui_thread.h"
#include "framework/win32/webview2/runtime.h"
#include "framework/win32/webview2/webview_window_win32.h"

namespace velmo::framework {

namespace {

class Win32WebviewBackend final : public ipc::WebviewBackend {
 public:
  explicit Win32WebviewBackend(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {}

  // The webview takes a response's body whole, when its deferral completes.
  [[nodiscard]] ipc::WebviewCapabilities capabilities() const override { return {false}; }

  Expected<void, WindowError> register_scheme(ipc::SchemeSettings settings) override {
    settings_.javascript_api = std::move(settings.javascript_api);
    settings_.command_scheme = std::move(settings.scheme);
    settings_.scheme_origins = std::move(settings.origins);
    settings_.requests = std::make_shared<ipc::SchemeHandler>(std::move(settings.handler));
    settings_.trusted_certificate = shared_->config.trusted_certificate;
    settings_.ui_thread = shared_->ui_thread;
    return {};
  }

  Expected<std::shared_ptr<ipc::BackendWindow>, WindowError> make_window(ipc::WindowRequest request) override {
    // Without a runtime there is no webview: said before a window appears.
    const auto runtime = win32::webview_runtime_version();
    if (!runtime) return Unexpected(WindowError{"no WebView2 runtime: " + runtime.error()});
    const auto data = local_data_dir(shared_->config.identifier);
    if (!data) return Unexpected(WindowError{data.error()});
    settings_.user_data_folder = *data / "WebView2";
    if (!icon_ && shared_->default_window_icon) icon_ = win32::icon_from_image(*shared_->default_window_icon);
    settings_.icon = icon_.get();
    auto made = win32::Win32WebviewWindow::create(settings_, std::move(request));
    if (!made) return Unexpected(std::move(made.error()));
    return std::shared_ptr<ipc::BackendWindow>(std::move(*made));
  }

  void run_loop() override { (void)win32::run_message_loop(); }

  void quit_loop() override { PostQuitMessage(0); }

 private:
  std::shared_ptr<AppShared> shared_;
  win32::WebviewSettings settings_;
  win32::UniqueIcon icon_;
};

}  // namespace

std::shared_ptr<AppBackend> platform::create_app_backend(std::shared_ptr<AppShared> shared, AppHooks hooks) {
  auto backend = std::make_unique<Win32WebviewBackend>(shared);
  return ipc::WebviewApp::create(std::move(shared), std::move(hooks), std::move(backend), &show_fatal_error);
}

}  // namespace velmo::framework
