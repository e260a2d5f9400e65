// The GTK window of a webview window: a GtkWindow holding one WebKitWebView, with the
// navigation rule, the initialization script and the JavaScript API attached.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/gtk/command_scheme_filter.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/webview_window.h"
#include "support/unique_function.h"

namespace velmo::framework::gtk {

struct WindowEvents {
  UniqueFunction<void(PageLoadEvent)> page_load;
  UniqueFunction<void()> destroyed;  // the user closed the window; called once
};

// The shown (mapped) webview window, the active one first; nullptr when none is shown. Boxes
// of the program are made transient for it. UI thread.
GtkWindow* shown_webview_window();

// Runs `run` with `token`, the launcher's activation token (an xdg-activation token on
// Wayland, a startup-notification id on X11), given to every webview window: a window that
// `run` brings forward presents itself with it, as the desktop asks of a program that a
// launch or a click activates. UI thread.
void with_activation_token(const std::string& token, UniqueFunction<void()> run);

class GtkWebviewWindow final : public WindowBackend {
 public:
  // UI thread; GTK is initialised. `javascript_api` is injected into every frame. The first
  // page is loaded once `filter` has been compiled (or has failed to be), so that no page
  // runs before it is in place.
  GtkWebviewWindow(WebKitWebContext* context, const std::string& javascript_api, CommandSchemeFilter& filter,
                   WebviewWindowOptions options, GdkPixbuf* icon, std::uint64_t webview_id, WindowEvents events);
  ~GtkWebviewWindow() override;
  GtkWebviewWindow(const GtkWebviewWindow&) = delete;
  GtkWebviewWindow& operator=(const GtkWebviewWindow&) = delete;

  [[nodiscard]] const std::string& label() const override { return label_; }
  Expected<void, WindowError> show() override;
  Expected<void, WindowError> set_focus() override;
  [[nodiscard]] Expected<std::string, WindowError> url() const override;
  Expected<void, WindowError> navigate(std::string_view address) override;
  [[nodiscard]] NativeWindow native_window() const override;
  Expected<void, WindowError> retry_failed_load() override;

  [[nodiscard]] WebKitWebView* webview() const { return WEBKIT_WEB_VIEW(webview_.get()); }
  [[nodiscard]] std::uint64_t webview_id() const { return webview_id_; }
  // The origin of the page the top-level frame shows, as of its last committed load;
  // "null" before the first.
  [[nodiscard]] const std::string& page_origin() const { return page_origin_; }
  // Destroys the native window (when the event loop ends).
  void close();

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
  // At each commit of the top frame: remembers an address the navigation rule allows, and
  // loads the last one again in place of a document the rule denies.
  void leave_denied_document();
  void on_destroy();

  std::string label_;
  std::uint64_t webview_id_;
  NavigationRule navigation_rule_;
  std::string last_allowed_address_;
  LoadFailurePage load_failure_page_;
  // The address whose load failed, while the load-failure page shows or a load of it again
  // is under way; empty otherwise.
  std::string failed_address_;
  // The load-failure page is loading: the next commit is the page's, not the address's.
  bool failure_page_loading_ = false;
  guint retry_source_ = 0;
  WindowEvents events_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> webview_;
  std::string page_origin_ = "null";
  bool destroyed_ = false;
  // Until the filter is in place, the address to load then.
  bool loading_ = false;
  std::string pending_address_;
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
