// The GTK window of a webview window: a GtkWindow holding one WebKitWebView, with the
// navigation rule, the initialization script and the JavaScript API attached.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/gtk/command_scheme_filter.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/ipc/webview_backend.h"
#include "framework/webview_window.h"
#include "framework/window_core.h"
#include "support/unique_function.h"

namespace velmo::framework::gtk {

// The shown (mapped) webview window, the active one first; nullptr when none is shown. Boxes
// of the program are made transient for it. UI thread.
GtkWindow* shown_webview_window();

// Runs `run` with `token`, the launcher's activation token (an xdg-activation token on
// Wayland, a startup-notification id on X11), given to every webview window: a window that
// `run` brings forward presents itself with it, as the desktop asks of a program that a
// launch or a click activates. UI thread.
void with_activation_token(const std::string& token, UniqueFunction<void()> run);

// The number of the window whose webview `webview` is; nullopt for a webview of no window.
[[nodiscard]] std::optional<std::uint64_t> webview_id_of(WebKitWebView* webview);

class GtkWebviewWindow final : public ipc::BackendWindow {
 public:
  // UI thread; GTK is initialised. `javascript_api` is injected into every frame. The first
  // page is loaded once `filter` has been compiled (or has failed to be), so that no page
  // runs before it is in place.
  GtkWebviewWindow(WebKitWebContext* context, const std::string& javascript_api, CommandSchemeFilter& filter,
                   GdkPixbuf* icon, ipc::WindowRequest request);
  ~GtkWebviewWindow() override;
  GtkWebviewWindow(const GtkWebviewWindow&) = delete;
  GtkWebviewWindow& operator=(const GtkWebviewWindow&) = delete;

  [[nodiscard]] const std::string& label() const override { return core_.label(); }
  Expected<void, WindowError> show() override;
  Expected<void, WindowError> set_focus() override;
  [[nodiscard]] Expected<std::string, WindowError> url() const override;
  Expected<void, WindowError> navigate(std::string_view address) override;
  [[nodiscard]] NativeWindow native_window() const override;
  Expected<void, WindowError> retry_failed_load() override;

  [[nodiscard]] std::uint64_t webview_id() const override { return core_.webview_id(); }
  // As of the top frame's last committed load.
  [[nodiscard]] url::Origin top_origin() const override { return core_.top_origin(); }
  void close() override;

  [[nodiscard]] WebKitWebView* webview() const { return WEBKIT_WEB_VIEW(webview_.get()); }

 private:
  void connect_signals();
  // Adds the command-scheme filter (when it could be compiled) and loads the address asked for.
  void start_loading(WebKitUserContentFilter* filter);
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_load_changed(WebKitLoadEvent event);
  // A failed top-level load: shows the load-failure page for it where there is one (and
  // then keeps trying the address again); TRUE when it did.
  gboolean on_load_failed(const char* failing_uri, GError* error);
  // F5 and Ctrl+R load the page again (the failed address, on the load-failure page).
  gboolean on_key_press(const GdkEventKey* event);
  void reload();
  void start_retrying();
  void stop_retrying();
  void on_destroy();

  WindowCore core_;
  guint retry_source_ = 0;
  ipc::WindowEvents events_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> webview_;
  bool destroyed_ = false;
  // Expires with this window, for the filter's job.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Disconnected first on destruction, before the widgets are released.
  SignalConnection decide_policy_;
  SignalConnection load_changed_;
  SignalConnection load_failed_;
  SignalConnection key_press_;
  SignalConnection network_changed_;
  SignalConnection destroy_;
};

}  // namespace velmo::framework::gtk
