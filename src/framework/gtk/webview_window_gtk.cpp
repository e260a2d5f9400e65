#include "framework/gtk/webview_window_gtk.h"

#include "framework/gtk/downloads.h"
#include "framework/load_failure.h"

namespace velmo::framework::gtk {

namespace {

WebKitUserScript* document_start_script(const std::string& source, WebKitUserContentInjectedFrames frames) {
  return webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// Marks the GtkWindow of every webview window, so that other windows can find it.
constexpr const char* kWebviewWindowKey = "framework-webview-window";
// The activation token a window presents itself with while with_activation_token runs.
constexpr const char* kActivationTokenKey = "framework-activation-token";

// Marks the WebKitWebView of every webview window with the window's webview id.
constexpr const char* kWebviewIdKey = "framework-webview-id";

void mark_webview(WebKitWebView* webview, std::uint64_t id) {
  auto* stored = g_new(std::uint64_t, 1);
  *stored = id;
  g_object_set_data_full(G_OBJECT(webview), kWebviewIdKey, stored, g_free);
}

// The GtkWindows of the webview windows.
std::vector<GtkWindow*> webview_gtk_windows() {
  g_autoptr(GList) toplevels = gtk_window_list_toplevels();
  std::vector<GtkWindow*> windows;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (g_object_get_data(G_OBJECT(window), kWebviewWindowKey) != nullptr) windows.push_back(window);
  }
  return windows;
}

// Schemes whose documents come without a request to a server.
bool is_local_scheme(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

// How the webview's error for a failed load reads to the window.
LoadFailure load_failure_of(const GError* error) {
  if (error == nullptr) return LoadFailure::failed;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return LoadFailure::cancelled;
  }
  // A policy decision of the window's (a denied address, a response it does not show) and
  // a load that a plug-in takes over are no failures to fetch the page.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return LoadFailure::interrupted;
  return LoadFailure::failed;
}

}  // namespace

std::optional<std::uint64_t> webview_id_of(WebKitWebView* webview) {
  if (webview == nullptr) return std::nullopt;
  const auto* stored = static_cast<const std::uint64_t*>(g_object_get_data(G_OBJECT(webview), kWebviewIdKey));
  if (stored == nullptr) return std::nullopt;
  return *stored;
}

GtkWindow* shown_webview_window() {
  GtkWindow* shown = nullptr;
  for (GtkWindow* window : webview_gtk_windows()) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) return window;
    if (shown == nullptr) shown = window;
  }
  return shown;
}

void with_activation_token(const std::string& token, UniqueFunction<void()> run) {
  const auto windows = webview_gtk_windows();
  if (!token.empty()) {
    for (GtkWindow* window : windows)
      g_object_set_data_full(G_OBJECT(window), kActivationTokenKey, g_strdup(token.c_str()), g_free);
  }
  run();
  // A token is good for one activation; a window that `run` did not bring forward drops it.
  for (GtkWindow* window : webview_gtk_windows()) g_object_set_data(G_OBJECT(window), kActivationTokenKey, nullptr);
}

GtkWebviewWindow::GtkWebviewWindow(WebKitWebContext* context, const std::string& javascript_api,
                                   CommandSchemeFilter& filter, GdkPixbuf* icon, ipc::WindowRequest request)
    : core_(request.options, request.webview_id), events_(std::move(request.events)) {
  const WebviewWindowOptions& options = request.options;
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The JavaScript API in every frame; the initialization script in the top frame only.
  g_autoptr(WebKitUserScript) api = document_start_script(javascript_api, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  webkit_user_content_manager_add_script(content.get(), api);
  if (!options.initialization_script.empty()) {
    g_autoptr(WebKitUserScript) init =
        document_start_script(options.initialization_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    webkit_user_content_manager_add_script(content.get(), init);
  }

  webview_ = GObjectPtr<GtkWidget>::ref(GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(), nullptr)));
  mark_webview(webview(), core_.webview_id());
  window_ = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(window_.get());
  g_object_set_data(G_OBJECT(window), kWebviewWindowKey, GINT_TO_POINTER(1));
  gtk_window_set_title(window, options.title.c_str());
  // GTK sizes are logical pixels: the display's scale factor applies on top.
  gtk_window_set_default_size(window, options.inner_size.width, options.inner_size.height);
  if (options.min_inner_size.width > 0 || options.min_inner_size.height > 0) {
    // The minimum is a property of the content, so it excludes any decoration.
    gtk_widget_set_size_request(webview_.get(), options.min_inner_size.width, options.min_inner_size.height);
  }
  if (icon != nullptr) gtk_window_set_icon(window, icon);
  gtk_container_add(GTK_CONTAINER(window), webview_.get());
  connect_signals();

  gtk_widget_show_all(window_.get());
  filter.when_ready([this, alive = std::weak_ptr<bool>(alive_)](WebKitUserContentFilter* compiled) {
    if (!alive.expired()) start_loading(compiled);
  });
}

void GtkWebviewWindow::start_loading(WebKitUserContentFilter* filter) {
  // Without the filter (it could not be compiled) the access check alone refuses foreign callers.
  if (filter != nullptr) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(webview()), filter);
  }
  const std::string address = core_.start_loading();
  if (!destroyed_) webkit_web_view_load_uri(webview(), address.c_str());
}

GtkWebviewWindow::~GtkWebviewWindow() {
  stop_retrying();
  destroy_.disconnect();
  network_changed_.disconnect();
  key_press_.disconnect();
  load_failed_.disconnect();
  load_changed_.disconnect();
  decide_policy_.disconnect();
  if (!destroyed_ && window_) gtk_widget_destroy(window_.get());
}

void GtkWebviewWindow::connect_signals() {
  decide_policy_ = SignalConnection::connect(
      webview_.get(), "decide-policy",
      UniqueFunction<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
          [this](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
            return on_decide_policy(decision, type);
          }));
  load_changed_ =
      SignalConnection::connect(webview_.get(), "load-changed",
                                UniqueFunction<void(WebKitWebView*, WebKitLoadEvent)>(
                                    [this](WebKitWebView*, WebKitLoadEvent event) { on_load_changed(event); }));
  load_failed_ =
      SignalConnection::connect(webview_.get(), "load-failed",
                                UniqueFunction<gboolean(WebKitWebView*, WebKitLoadEvent, const char*, GError*)>(
                                    [this](WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error) {
                                      return on_load_failed(failing_uri, error);
                                    }));
  key_press_ = SignalConnection::connect(window_.get(), "key-press-event",
                                         UniqueFunction<gboolean(GtkWidget*, GdkEventKey*)>(
                                             [this](GtkWidget*, GdkEventKey* event) { return on_key_press(event); }));
  // The system's view of the network: when it comes back, a failed page is tried again.
  network_changed_ = SignalConnection::connect(
      g_network_monitor_get_default(), "network-changed",
      UniqueFunction<void(GNetworkMonitor*, gboolean)>([this](GNetworkMonitor*, gboolean available) {
        if (available != FALSE) (void)retry_failed_load();
      }));
  destroy_ = SignalConnection::connect(window_.get(), "destroy",
                                       UniqueFunction<void(GtkWidget*)>([this](GtkWidget*) { on_destroy(); }));
}

gboolean GtkWebviewWindow::on_load_failed(const char* failing_uri, GError* error) {
  const std::string address = failing_uri == nullptr ? "" : failing_uri;
  const auto page = core_.failure_page(address, load_failure_of(error));
  if (!page) return FALSE;
  // Shown for the failed address, which the webview goes on naming as its page, so that the
  // back-forward list and the navigation rule see that address.
  webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(webview_.get()), page->c_str(), address.c_str(), nullptr);
  start_retrying();
  return TRUE;
}

gboolean GtkWebviewWindow::on_key_press(const GdkEventKey* event) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool f5 = event->keyval == GDK_KEY_F5 && modifiers == 0;
  const bool ctrl_r = (event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && modifiers == GDK_CONTROL_MASK;
  if (!f5 && !ctrl_r) return FALSE;
  reload();
  return TRUE;
}

void GtkWebviewWindow::reload() {
  if (!core_.failed_address().empty()) {
    (void)retry_failed_load();
    return;
  }
  // From the server, not from the cache: a page reloaded from the cache would hide that the
  // device app cannot be reached.
  webkit_web_view_reload_bypass_cache(WEBKIT_WEB_VIEW(webview_.get()));
}

void GtkWebviewWindow::start_retrying() {
  if (retry_source_ != 0) return;
  retry_source_ = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kLoadRetryInterval.count()),
      [](gpointer self) -> gboolean {
        (void)static_cast<GtkWebviewWindow*>(self)->retry_failed_load();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);  // removed by stop_retrying, at the latest in the destructor
}

void GtkWebviewWindow::stop_retrying() {
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
}

Expected<void, WindowError> GtkWebviewWindow::retry_failed_load() {
  if (destroyed_) return Unexpected(window_gone());
  const auto address = core_.retry_address();
  if (!address) return {};
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview_.get()), address->c_str());
  return {};
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (!core_.has_navigation_rule()) return FALSE;
  // WebKitGTK asks about navigation actions of every frame without saying which frame, and
  // tells only at the response whether it is the top frame's page. So: an address the rule
  // allows goes ahead; one that needs no request to a server (about:, data:, blob:, which
  // subframes use) waits for the response check; any other is dropped here, before a
  // request leaves (a subframe could not load it in an https page anyway). about:blank and
  // about:srcdoc get no response check, so the top frame can reach them: when it commits
  // one, on_load_changed takes it back to the last allowed address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri == nullptr ? "" : uri;
    if (core_.allows(address) || is_local_scheme(address)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The shell has no downloads: a response that asks to be saved, or that the webview
    // cannot show (which WebKit would otherwise offer to save), is dropped in every frame.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (is_attachment(webkit_response_policy_decision_get_response(response)) ||
        !webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (core_.allows(uri == nullptr ? "" : uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkWebviewWindow::on_load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The load-failure page's own commit, or a page of the address itself (or of another)
    // that takes its place.
    if (!core_.take_failure_page_load() && core_.end_failure()) stop_retrying();
    // The address is the committed page's from here on; during a provisional load it is
    // already the next page's while the old one still runs.
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(webview_.get()));
    // Only about:blank and about:srcdoc get here denied (see on_decide_policy): the top
    // frame is sent back to the last address it showed that the rule allows.
    if (const auto back = core_.committed(uri == nullptr ? "" : uri)) {
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview_.get()), back->c_str());
    }
  }
  if (!events_.page_load) return;
  if (event == WEBKIT_LOAD_STARTED) events_.page_load(PageLoadEvent::started);
  if (event == WEBKIT_LOAD_FINISHED) events_.page_load(PageLoadEvent::finished);
}

void GtkWebviewWindow::on_destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (events_.destroyed) events_.destroyed();
}

Expected<void, WindowError> GtkWebviewWindow::show() {
  if (destroyed_) return Unexpected(window_gone());
  gtk_widget_show(window_.get());
  return {};
}

Expected<void, WindowError> GtkWebviewWindow::set_focus() {
  if (destroyed_) return Unexpected(window_gone());
  // Activating a window through the window manager also restores it when it is minimised,
  // so a minimised window is left as it is: only the focus inside it moves to the page.
  GdkWindow* native = gtk_widget_get_window(window_.get());
  const bool minimised = native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (!minimised) {
    // With the launcher's token the desktop lets the window come forward (a Wayland
    // compositor activates it; on X11 the id carries the launch's time); GTK presents it.
    const auto* token = static_cast<const char*>(g_object_get_data(G_OBJECT(window_.get()), kActivationTokenKey));
    if (token != nullptr && native != nullptr) gtk_window_set_startup_id(GTK_WINDOW(window_.get()), token);
    gtk_window_present(GTK_WINDOW(window_.get()));
  }
  gtk_widget_grab_focus(webview_.get());
  return {};
}

Expected<std::string, WindowError> GtkWebviewWindow::url() const {
  if (destroyed_) return Unexpected(window_gone());
  if (!core_.loading()) return core_.pending_address();
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(webview_.get()));
  if (uri == nullptr) return Unexpected(WindowError{"the webview shows no page"});
  return std::string(uri);
}

Expected<void, WindowError> GtkWebviewWindow::navigate(std::string_view address) {
  if (destroyed_) return Unexpected(window_gone());
  if (!core_.navigate(address)) return {};
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview_.get()), std::string(address).c_str());
  return {};
}

NativeWindow GtkWebviewWindow::native_window() const {
  return NativeWindow{destroyed_ ? nullptr : static_cast<void*>(window_.get())};
}

void GtkWebviewWindow::close() {
  if (!destroyed_ && window_) gtk_widget_destroy(window_.get());
}

}  // namespace velmo::framework::gtk
