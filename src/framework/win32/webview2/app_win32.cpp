// The Windows application: the message loop of the UI thread, the windows, and the page
// protocol's router, which answers the requests of the command scheme from every window.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "framework/app.h"
#include "framework/access_check.h"
#include "framework/ipc/javascript_api.h"
#include "framework/ipc/router.h"
#include "framework/ipc/webview_host.h"
#include "framework/paths.h"
#include "framework/platform.h"
#include "framework/win32/icon_handle.h"
#include "framework/win32/ui_thread_queue.h"
#include "framework/win32/webview2/runtime.h"
#include "framework/win32/webview2/webview_window_win32.h"
#include "support/url/url.h"

namespace velmo::framework {

namespace {

using win32::Win32WebviewWindow;

// The origins whose pages the configuration lets call commands: those may request the
// command scheme. The access check still runs before every call.
std::vector<std::string> scheme_origins(const AppConfig& config) {
  std::vector<std::string> origins;
  for (const auto& capability : config.capabilities) {
    for (const auto& pattern : capability.remote_urls) {
      const auto parsed = url::parse(pattern);
      if (!parsed || parsed->origin() == "null") continue;
      const std::string origin = parsed->origin();
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(origin);
    }
  }
  return origins;
}

class Win32App final : public AppBackend, public std::enable_shared_from_this<Win32App> {
 public:
  // The webview takes a response's body whole, when its deferral completes.
  Win32App(std::shared_ptr<AppShared> app_shared, AppHooks hooks)
      : host(std::move(app_shared), std::move(hooks), false) {}

  Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions options) override {
    if (auto refusal = host.refusal_of_label(options.label)) return Unexpected(std::move(*refusal));
    // Without a runtime there is no webview: said before a window appears.
    const auto runtime = win32::webview_runtime_version();
    if (!runtime) return Unexpected(WindowError{"no WebView2 runtime: " + runtime.error()});
    const std::shared_ptr<AppShared>& shared = host.shared();
    const auto data = local_data_dir(shared->config.identifier);
    if (!data) return Unexpected(WindowError{data.error()});
    if (!icon && shared->default_window_icon) icon = win32::icon_from_image(*shared->default_window_icon);

    win32::WebviewSettings settings;
    settings.user_data_folder = *data / "WebView2";
    // Answers reach the webview whole, so channels are read in batches here.
    settings.javascript_api = ipc::javascript_api(
        {shared->config.javascript_global, shared->config.command_scheme, false, shared->config.commands},
        caller_address_expressions(shared->config));
    settings.command_scheme = shared->config.command_scheme;
    settings.scheme_origins = scheme_origins(shared->config);
    settings.trusted_certificate = shared->config.trusted_certificate;
    settings.icon = icon.get();
    settings.ui_thread = shared->ui_thread;

    const std::string label = options.label;
    const std::uint64_t webview_id = host.take_webview_id();
    std::weak_ptr<Win32App> weak = weak_from_this();
    win32::WebviewEvents events;
    events.page_load = [weak, label](PageLoadEvent event) {
      if (auto self = weak.lock()) self->host.on_page_load(label, event);
    };
    events.request = [weak](ipc::Request request, ipc::Answer answer) {
      if (auto self = weak.lock()) self->host.router().handle(std::move(request), std::move(answer));
    };
    // A webview that cannot be made (or whose browser has gone) leaves a window that shows
    // nothing: the start fails as a failed setup does.
    events.failed = [weak](std::string text) {
      const std::string line = "Failed to setup app: " + text;
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
      auto self = weak.lock();
      if (!self) return;
      platform::show_fatal_error(self->host.shared()->config.product_name, line);
      self->exit(1);
    };
    events.destroyed = [weak, label] {
      if (auto self = weak.lock()) self->on_window_destroyed(label);
    };
    auto made = Win32WebviewWindow::create(settings, std::move(options), webview_id, std::move(events));
    if (!made) return Unexpected(std::move(made.error()));
    return host.add(label, std::move(*made));
  }

  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const override {
    return host.find(label);
  }

  void exit(int status) override {
    exit_status = status;
    exit_requested = true;
    if (running) PostQuitMessage(status);
  }

  void on_window_destroyed(const std::string& label) {
    host.on_window_destroying(label);
    // Released on a later turn: this runs inside the window's own WM_DESTROY.
    host.shared()->ui_thread->post([weak = weak_from_this(), label] {
      auto self = weak.lock();
      if (!self) return;
      auto erased = self->host.release(label);
      if (!erased.window) return;
      erased.window.reset();
      // No handler keeps the program alive once its last window is gone.
      if (erased.none_left) self->exit(self->exit_status);
    });
  }

  int run(Job on_ready) override {
    if (exit_requested) return exit_status;
    host.shared()->ui_thread->post([weak = weak_from_this(), on_ready = std::move(on_ready)]() mutable {
      const auto self = weak.lock();
      if (!self || self->exit_requested) return;
      on_ready();
    });
    running = true;
    if (!exit_requested) (void)win32::run_message_loop();
    running = false;
    host.close_all();
    return exit_status;
  }

  win32::UniqueIcon icon;
  // After the icon, so that the windows go before it.
  ipc::WebviewHost<Win32WebviewWindow> host;
  int exit_status = 0;
  bool exit_requested = false;
  bool running = false;
};

}  // namespace

std::shared_ptr<AppBackend> platform::create_app_backend(std::shared_ptr<AppShared> shared, AppHooks hooks) {
  return std::make_shared<Win32App>(std::move(shared), std::move(hooks));
}

}  // namespace velmo::framework
