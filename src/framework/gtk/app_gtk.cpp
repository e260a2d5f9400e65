// The GTK backend of the webview application: the event loop (a GMainLoop on the default
// context, so GTK's own sources run in it), the windows, and the web context with the
// command scheme, whose requests go to the application and whose answers go back to WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "framework/app.h"
#include "framework/gtk/command_scheme_filter.h"
#include "framework/gtk/downloads.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/icon.h"
#include "framework/gtk/scheme_request.h"
#include "framework/gtk/tls.h"
#include "framework/gtk/webview_window_gtk.h"
#include "framework/ipc/webview_app.h"
#include "framework/ipc/webview_backend.h"
#include "framework/platform.h"

namespace velmo::framework {

namespace {

using gtk::GObjectPtr;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

class GtkWebviewBackend final : public ipc::WebviewBackend {
 public:
  explicit GtkWebviewBackend(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {
    // The desktop matches a window to its desktop entry by the Wayland app_id (GTK takes
    // the program name) and the X11 WM_CLASS (the program name and class): both are the
    // entry's id, the application identifier.
    const std::string& identifier = shared_->config.identifier;
    if (!identifier.empty()) g_set_prgname(identifier.c_str());
  }

  // Requests that WebKit still hands over are refused from here on.
  ~GtkWebviewBackend() override { *self_ = nullptr; }
  GtkWebviewBackend(const GtkWebviewBackend&) = delete;
  GtkWebviewBackend& operator=(const GtkWebviewBackend&) = delete;

  [[nodiscard]] ipc::WebviewCapabilities capabilities() const override { return {true}; }

  Expected<void, WindowError> register_scheme(ipc::SchemeSettings settings) override {
    if (!open_display()) return Unexpected(WindowError{"cannot open the display"});
    const AppConfig& config = shared_->config;
    javascript_api_ = std::move(settings.javascript_api);
    handler_ = std::make_unique<ipc::SchemeHandler>(std::move(settings.handler));
    context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    const char* scheme = settings.scheme.c_str();
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    auto holder = std::make_unique<Self>(self_);
    webkit_web_context_register_uri_scheme(
        context_.get(), scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
          if (GtkWebviewBackend* self = **static_cast<Self*>(data)) {
            self->on_scheme_request(request);
          } else {
            g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application has ended");
            webkit_uri_scheme_request_finish_error(request, error);
          }
        },
        holder.release(), [](gpointer data) { std::unique_ptr<Self> drop(static_cast<Self*>(data)); });
    gtk::trust_certificate_for_host(context_.get(), config.trusted_certificate);
    gtk::cancel_every_download(context_.get());
    filter_ = std::make_unique<gtk::CommandSchemeFilter>(config, gtk::command_scheme_filter_folder(config.identifier));
    if (shared_->default_window_icon) icon_ = gtk::pixbuf_from_image(*shared_->default_window_icon);
    return {};
  }

  Expected<std::shared_ptr<ipc::BackendWindow>, WindowError> make_window(ipc::WindowRequest request) override {
    return std::make_shared<gtk::GtkWebviewWindow>(context_.get(), javascript_api_, *filter_, icon_.get(),
                                                   std::move(request));
  }

  // The display is opened when the loop starts, so that everything the setup step shows
  // (a message box of the staged-update step, the window, the tray) finds it. Without a
  // display the loop still runs, and creating the window reports the failure.
  void prepare_loop() override {
    open_display();
    loop_.reset(g_main_loop_new(nullptr, FALSE));
  }

  void run_loop() override {
    g_main_loop_run(loop_.get());
    loop_.reset();
  }

  void quit_loop() override {
    if (loop_) g_main_loop_quit(loop_.get());
  }

 private:
  // Opens the display once; GTK's start derives the program class from the program name
  // with a capital first letter, so the class is set again after it.
  static bool open_display() {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    if (const char* name = g_get_prgname()) gdk_set_program_class(name);
    return true;
  }

  void on_scheme_request(WebKitURISchemeRequest* request) {
    ipc::Request call = gtk::scheme_request(request);
    // For looking at what reaches the shell; GLib prints it only when asked (G_MESSAGES_DEBUG).
    const std::string& log_domain = shared_->config.command_log_domain;
    g_log(log_domain.empty() ? nullptr : log_domain.c_str(), G_LOG_LEVEL_DEBUG, "%s %s from %s", call.method.c_str(),
          call.path.c_str(), call.frame_origin.serialize().c_str());
    (*handler_)(gtk::webview_id_of(webkit_uri_scheme_request_get_web_view(request)), std::move(call),
                gtk::scheme_answer(request));
  }

  // This backend while it exists, null after: what the context's scheme handler reaches it
  // through, since WebKit may keep the context beyond the backend.
  using Self = std::shared_ptr<GtkWebviewBackend*>;
  Self self_ = std::make_shared<GtkWebviewBackend*>(this);
  std::shared_ptr<AppShared> shared_;
  std::string javascript_api_;
  std::unique_ptr<ipc::SchemeHandler> handler_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<gtk::CommandSchemeFilter> filter_;
  GObjectPtr<GdkPixbuf> icon_;
  MainLoopPtr loop_;
};

}  // namespace

namespace platform {

std::shared_ptr<AppBackend> create_app_backend(std::shared_ptr<AppShared> shared, AppHooks hooks) {
  auto backend = std::make_unique<GtkWebviewBackend>(shared);
  return ipc::WebviewApp::create(std::move(shared), std::move(hooks), std::move(backend), &show_fatal_error);
}

}  // namespace platform

}  // namespace velmo::framework
