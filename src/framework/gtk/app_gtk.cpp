// The GTK application: the event loop (a GMainLoop on the default context, so GTK's own
// sources run in it), the windows, and the web context with the command scheme, whose
// requests go to the page protocol's router and whose answers go back to WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "framework/app.h"
#include "framework/gtk/channel_body.h"
#include "framework/gtk/command_scheme_filter.h"
#include "framework/gtk/downloads.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/icon.h"
#include "framework/gtk/request_body.h"
#include "framework/gtk/tls.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_window_gtk.h"
#include "framework/access_check.h"
#include "framework/ipc/javascript_api.h"
#include "framework/ipc/router.h"
#include "framework/ipc/webview_host.h"
#include "framework/gtk/ui_thread.h"
#include "framework/platform.h"

namespace velmo::framework {

namespace {

using gtk::GObjectPtr;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

// The arguments of a call are read only when the router asks, and then asynchronously.
ipc::BodyReader body_reader(WebKitURISchemeRequest* request) {
  return [owned = GObjectPtr<WebKitURISchemeRequest>::ref(request)](std::size_t limit, ipc::BodyDone done) mutable {
    gtk::read_body_async(gtk::compat::request_body(owned.get()), limit, std::move(done));
  };
}

// The body in memory, each piece the storage of its GBytes, freed with it.
GObjectPtr<GInputStream> memory_body(std::vector<std::vector<std::uint8_t>>& pieces) {
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
  GMemoryInputStream* memory = G_MEMORY_INPUT_STREAM(stream.get());
  for (auto& piece : pieces) {
    if (piece.empty()) continue;
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(piece));
    const std::size_t size = owned->size();
    const std::uint8_t* data = owned->data();
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        data, size,
        [](gpointer vector) {
          std::unique_ptr<std::vector<std::uint8_t>> drop(static_cast<std::vector<std::uint8_t>*>(vector));
        },
        owned.release());
    g_memory_input_stream_add_bytes(memory, bytes);
  }
  return stream;
}

void finish_request(WebKitURISchemeRequest* request, ipc::Response response) {
  // A streamed body has no length: WebKit hands it to the page as it reads it.
  const auto length = response.stream ? gint64{-1} : static_cast<gint64>(response.body_size());
  auto stream = response.stream ? gtk::channel_body(std::move(response.stream)) : memory_body(response.body);
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

class GtkApp final : public AppBackend, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(std::shared_ptr<AppShared> app_shared, AppHooks hooks) : host(std::move(app_shared), std::move(hooks)) {
    // The desktop matches a window to its desktop entry by the Wayland app_id (GTK takes
    // the program name) and the X11 WM_CLASS (the program name and class): both are the
    // entry's id, the application identifier.
    const std::string& identifier = host.shared()->config.identifier;
    if (!identifier.empty()) g_set_prgname(identifier.c_str());
  }

  // Opens the display once; GTK's start derives the program class from the program name
  // with a capital first letter, so the class is set again after it.
  bool open_display() {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    if (const char* name = g_get_prgname()) gdk_set_program_class(name);
    return true;
  }

  Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions options) override {
    if (auto refusal = host.refusal_of_label(options.label)) return Unexpected(std::move(*refusal));
    if (!open_display()) return Unexpected(WindowError{"cannot open the display"});
    if (!context) create_web_context();
    if (!icon && host.shared()->default_window_icon) icon = gtk::pixbuf_from_image(*host.shared()->default_window_icon);

    const std::string label = options.label;
    const std::uint64_t webview_id = host.take_webview_id();
    std::weak_ptr<GtkApp> weak = weak_from_this();
    gtk::WindowEvents events;
    events.page_load = [weak, label](PageLoadEvent event) {
      if (auto self = weak.lock()) self->host.on_page_load(label, event);
    };
    events.destroyed = [weak, label] {
      if (auto self = weak.lock()) self->on_window_destroyed(label);
    };
    auto window = std::make_shared<gtk::GtkWebviewWindow>(context.get(), javascript_api, *filter, std::move(options),
                                                          icon.get(), webview_id, std::move(events));
    return host.add(label, std::move(window));
  }

  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const override {
    return host.find(label);
  }

  void exit(int status) override {
    exit_status = status;
    exit_requested = true;
    if (loop) g_main_loop_quit(loop.get());
  }

  void create_web_context() {
    const AppConfig& config = host.shared()->config;
    javascript_api = ipc::javascript_api({config.javascript_global, config.command_scheme, true, config.commands},
                                         caller_address_expressions(config));
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    const char* scheme = config.command_scheme.c_str();
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    auto holder = std::make_unique<std::weak_ptr<GtkApp>>(weak_from_this());
    webkit_web_context_register_uri_scheme(
        context.get(), scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
          if (auto self = static_cast<std::weak_ptr<GtkApp>*>(data)->lock()) {
            self->on_scheme_request(request);
          } else {
            g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application has ended");
            webkit_uri_scheme_request_finish_error(request, error);
          }
        },
        holder.release(),
        [](gpointer data) { std::unique_ptr<std::weak_ptr<GtkApp>> drop(static_cast<std::weak_ptr<GtkApp>*>(data)); });
    gtk::trust_certificate_for_host(context.get(), config.trusted_certificate);
    gtk::cancel_every_download(context.get());
    filter = std::make_unique<gtk::CommandSchemeFilter>(config, gtk::command_scheme_filter_folder(config.identifier));
  }

  [[nodiscard]] std::shared_ptr<gtk::GtkWebviewWindow> window_of(WebKitWebView* webview) const {
    return host.windows().find_if(
        [webview](const gtk::GtkWebviewWindow& window) { return window.webview() == webview; });
  }

  void on_scheme_request(WebKitURISchemeRequest* request) {
    ipc::Request call;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    call.method = method == nullptr ? "GET" : method;
    const char* path = webkit_uri_scheme_request_get_path(request);
    call.path = path == nullptr ? "" : path;
    // The Origin header names the calling frame; WebKit sets it and a page cannot.
    call.frame_origin = gtk::compat::request_header(request, "Origin").value_or("null");
    call.top_origin = "null";
    if (const auto window = window_of(webkit_uri_scheme_request_get_web_view(request))) {
      call.window = ipc::CallingWindow{window->webview_id(), window->label()};
      call.top_origin = window->page_origin();
    }
    // For looking at what reaches the shell; GLib prints it only when asked (G_MESSAGES_DEBUG).
    const std::string& log_domain = host.shared()->config.command_log_domain;
    g_log(log_domain.empty() ? nullptr : log_domain.c_str(), G_LOG_LEVEL_DEBUG, "%s %s from %s", call.method.c_str(),
          call.path.c_str(), call.frame_origin.c_str());
    call.body = body_reader(request);
    host.router().handle(std::move(call),
                         [owned = GObjectPtr<WebKitURISchemeRequest>::ref(request)](ipc::Response response) {
                           finish_request(owned.get(), std::move(response));
                         });
  }

  void on_window_destroyed(const std::string& label) {
    host.on_window_destroying(label);
    // Released on a later turn: this runs inside the window's own "destroy" handler.
    gtk::post_to_main_context([weak = weak_from_this(), label] {
      auto self = weak.lock();
      if (!self) return;
      auto erased = self->host.release(label);
      if (!erased.window) return;
      erased.window.reset();
      // No handler keeps the program alive once its last window is gone.
      if (erased.none_left && self->loop) g_main_loop_quit(self->loop.get());
    });
  }

  int run(Job on_ready) override {
    // The display is opened when the loop starts, so that everything the setup step shows
    // (a message box of the staged-update step, the window, the tray) finds it. Without a
    // display the loop still runs, and creating the window reports the failure.
    open_display();
    loop.reset(g_main_loop_new(nullptr, FALSE));
    gtk::post_to_main_context([weak = weak_from_this(), on_ready = std::move(on_ready)]() mutable {
      const auto self = weak.lock();
      if (!self || self->exit_requested) return;
      on_ready();
    });
    if (!exit_requested) g_main_loop_run(loop.get());
    loop.reset();
    host.close_all();
    return exit_status;
  }

  std::string javascript_api;
  GObjectPtr<WebKitWebContext> context;
  std::unique_ptr<gtk::CommandSchemeFilter> filter;
  GObjectPtr<GdkPixbuf> icon;
  // After the context and the icon, so that the windows go before them.
  ipc::WebviewHost<gtk::GtkWebviewWindow> host;
  MainLoopPtr loop;
  int exit_status = 0;
  bool exit_requested = false;
};

}  // namespace

namespace platform {

std::shared_ptr<AppBackend> create_app_backend(std::shared_ptr<AppShared> shared, AppHooks hooks) {
  return std::make_shared<GtkApp>(std::move(shared), std::move(hooks));
}

std::optional<RgbaImage> load_default_window_icon(std::string_view app_identifier) {
  return gtk::load_default_window_icon(app_identifier);
}

// A Linux program's standard error reaches its terminal or the session's journal.
void show_fatal_error(std::string_view, std::string_view) {}

}  // namespace platform

}  // namespace velmo::framework
