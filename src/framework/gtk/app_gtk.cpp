// The GTK application: the event loop (a GMainLoop on the default context, so GTK's own
// sources run in it), the windows, the web context with the command scheme, and the
// answers to command calls and channel reads.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/access_check.h"
#include "framework/app.h"
#include "framework/channel_hub.h"
#include "framework/channel_reference.h"
#include "framework/gtk/downloads.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/icon.h"
#include "framework/gtk/javascript_api.h"
#include "framework/gtk/tls.h"
#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_window_gtk.h"
#include "framework/ui_thread.h"

namespace velmo::framework {

namespace {

using gtk::GObjectPtr;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

// The arguments of one call are at most this large.
constexpr std::size_t max_call_body = 64 * 1024 * 1024;

void finish_request(WebKitURISchemeRequest* request, guint status, const char* content_type, GInputStream* body,
                    gint64 length, const std::string& origin) {
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.empty() ? "*" : origin.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string text, const std::string& origin) {
  const auto length = static_cast<gint64>(text.size());
  g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  finish_request(request, status, "application/json", stream.get(), length, origin);
}

void finish_result(WebKitURISchemeRequest* request, const CommandResult& result, const std::string& origin) {
  const nlohmann::json& value = result ? result.value() : result.error();
  finish_text(request, result ? 200 : 400, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
              origin);
}

// One channel answer as records of kind byte, 32-bit little-endian length and bytes. The
// message bytes are handed to the stream as they are: each vector becomes the storage of
// its GBytes and is freed with it.
void finish_batch(WebKitURISchemeRequest* request, ChannelBatch batch, const std::string& origin) {
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
  GMemoryInputStream* memory = G_MEMORY_INPUT_STREAM(stream.get());
  gint64 length = 0;
  auto add_record_head = [&](std::uint8_t kind, std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    const std::uint8_t head[5] = {kind, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    g_autoptr(GBytes) bytes = g_bytes_new(head, sizeof head);
    g_memory_input_stream_add_bytes(memory, bytes);
    length += 5;
  };
  for (auto& message : batch.messages) {
    add_record_head(0, message.size());
    if (message.empty()) continue;
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(message));
    const std::size_t size = owned->size();
    const std::uint8_t* data = owned->data();
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        data, size,
        [](gpointer vector) {
          std::unique_ptr<std::vector<std::uint8_t>> drop(static_cast<std::vector<std::uint8_t>*>(vector));
        },
        owned.release());
    g_memory_input_stream_add_bytes(memory, bytes);
    length += static_cast<gint64>(size);
  }
  if (batch.closed) add_record_head(1, 0);
  finish_request(request, 200, "application/octet-stream", stream.get(), length, origin);
}

std::string unescape(const char* text) {
  g_autofree gchar* plain = g_uri_unescape_string(text, nullptr);
  if (plain == nullptr) return {};
  return std::string(plain);
}

}  // namespace

struct App::Impl final : AppBackend, std::enable_shared_from_this<App::Impl> {
  explicit Impl(std::shared_ptr<AppShared> app_shared)
      : shared(std::move(app_shared)),
        channels(std::make_shared<ChannelHub>([](Job job) { run_on_ui_thread(std::move(job)); })) {}

  ~Impl() override {
    for (auto& [label, window] : windows) channels->drop_webview(window->webview_id());
    take_windows();
  }

  // Empties the window map under its lock; the windows are destroyed by the caller.
  std::map<std::string, std::shared_ptr<gtk::GtkWebviewWindow>, std::less<>> take_windows() {
    std::lock_guard lock(windows_mutex);
    return std::exchange(windows, {});
  }

  [[nodiscard]] AppHandle handle() const { return AppHandle(shared); }

  Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions options) override {
    if (windows.contains(options.label)) {
      return Unexpected(WindowError{"a window labelled \"" + options.label + "\" already exists"});
    }
    if (!gtk_init_check(nullptr, nullptr)) return Unexpected(WindowError{"cannot open the display"});
    if (!context) create_web_context();
    if (!icon && shared->default_window_icon) icon = gtk::pixbuf_from_image(*shared->default_window_icon);

    const std::string label = options.label;
    const std::uint64_t webview_id = next_webview_id++;
    std::weak_ptr<Impl> weak = weak_from_this();
    gtk::WindowEvents events;
    events.page_load = [weak, label](PageLoadEvent event) {
      if (auto self = weak.lock()) self->on_page_load(label, event);
    };
    events.destroyed = [weak, label] {
      if (auto self = weak.lock()) self->on_window_destroyed(label);
    };
    auto window = std::make_shared<gtk::GtkWebviewWindow>(context.get(), std::move(options), icon.get(), webview_id,
                                                          std::move(events));
    {
      std::lock_guard lock(windows_mutex);
      windows.emplace(label, window);
    }
    return WebviewWindow(window, label);
  }

  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const override {
    std::lock_guard lock(windows_mutex);
    const auto found = windows.find(label);
    if (found == windows.end()) return std::nullopt;
    return WebviewWindow(found->second, found->first);
  }

  void exit(int status) override {
    exit_status = status;
    exit_requested = true;
    if (loop) g_main_loop_quit(loop.get());
  }

  void create_web_context() {
    context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, gtk::command_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, gtk::command_scheme);
    auto holder = std::make_unique<std::weak_ptr<Impl>>(weak_from_this());
    webkit_web_context_register_uri_scheme(
        context.get(), gtk::command_scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
          if (auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock()) {
            self->on_scheme_request(request);
          } else {
            g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application has ended");
            webkit_uri_scheme_request_finish_error(request, error);
          }
        },
        holder.release(),
        [](gpointer data) { std::unique_ptr<std::weak_ptr<Impl>> drop(static_cast<std::weak_ptr<Impl>*>(data)); });
    gtk::trust_development_certificate(context.get());
    gtk::cancel_every_download(context.get());
  }

  [[nodiscard]] const gtk::GtkWebviewWindow* window_of(WebKitWebView* webview) const {
    for (const auto& [label, window] : windows) {
      if (window->webview() == webview) return window.get();
    }
    return nullptr;
  }

  void on_scheme_request(WebKitURISchemeRequest* request) {
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string method = method_text == nullptr ? "GET" : method_text;
    // The Origin header names the calling frame; WebKit sets it and a page cannot.
    const std::string origin = gtk::compat::request_header(request, "Origin").value_or("null");
    if (method == "OPTIONS") {
      finish_text(request, 204, "", origin);
      return;
    }
    if (method != "POST") {
      finish_text(request, 405, "", origin);
      return;
    }
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const gtk::GtkWebviewWindow* window = window_of(webkit_uri_scheme_request_get_web_view(request));
    constexpr std::string_view invoke_prefix = "/invoke/";
    constexpr std::string_view channel_prefix = "/channel/";
    if (path.starts_with(invoke_prefix)) {
      on_command(request, unescape(path.c_str() + invoke_prefix.size()), window, origin);
    } else if (path.starts_with(channel_prefix) && window != nullptr) {
      const auto id =
          parse_channel_reference(std::string(channel_reference_prefix) + path.substr(channel_prefix.size()));
      if (!id) {
        finish_text(request, 404, "", origin);
        return;
      }
      auto owned = GObjectPtr<WebKitURISchemeRequest>::ref(request);
      channels->poll(window->webview_id(), origin, *id, [owned = std::move(owned), origin](ChannelBatch batch) mutable {
        finish_batch(owned.get(), std::move(batch), origin);
      });
    } else {
      finish_text(request, 404, "", origin);
    }
  }

  void on_command(WebKitURISchemeRequest* request, std::string command, const gtk::GtkWebviewWindow* window,
                  const std::string& origin) {
    auto owned = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    Responder responder(command, [owned = std::move(owned), origin](CommandResult result) mutable {
      // Answered on the UI thread, whichever thread the command finished on.
      run_on_ui_thread([owned = std::move(owned), origin, result = std::move(result)] {
        finish_result(owned.get(), result, origin);
      });
    });
    const std::string label = window == nullptr ? std::string() : window->label();
    switch (check_access(shared->config, command, label, CallerOrigin::frame(origin))) {
      case AccessDecision::denied:
        responder.reject("Command " + command + " not allowed by ACL");
        return;
      case AccessDecision::allowed:
      case AccessDecision::unknown_command:
        break;
    }
    const auto body = gtk::compat::request_body(request, max_call_body);
    if (!body) {
      responder.reject("the arguments of command " + command + " could not be read");
      return;
    }
    nlohmann::json payload = body->empty() ? nlohmann::json::object() : nlohmann::json::parse(*body, nullptr, false);
    if (payload.is_discarded()) {
      responder.reject("the arguments of command " + command + " are not JSON");
      return;
    }
    CommandCall call{
        command, std::move(payload),  label, window == nullptr ? std::nullopt : get_webview_window(label), handle(),
        {},      std::move(responder)};
    if (window != nullptr) {
      call.open_channel = [hub = channels, webview = window->webview_id(), origin](std::uint64_t id) {
        return hub->open(webview, origin, id);
      };
    }
    const bool known = command_handler && command_handler(call);
    if (!known) call.responder.reject(command_not_found_text(command));
  }

  void on_page_load(const std::string& label, PageLoadEvent event) {
    const auto found = windows.find(label);
    if (found == windows.end()) return;
    // A new page: the channels of the old one end with it.
    if (event == PageLoadEvent::started) channels->drop_webview(found->second->webview_id());
    if (page_load) page_load(handle(), WebviewWindow(found->second, label), event);
  }

  void on_window_destroyed(const std::string& label) {
    const auto found = windows.find(label);
    if (found != windows.end()) channels->drop_webview(found->second->webview_id());
    // Released on a later turn: this runs inside the window's own "destroy" handler.
    run_on_ui_thread([weak = weak_from_this(), label] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<gtk::GtkWebviewWindow> closed;
      bool none_left = false;
      {
        std::lock_guard lock(self->windows_mutex);
        const auto entry = self->windows.find(label);
        if (entry == self->windows.end()) return;
        closed = std::move(entry->second);
        self->windows.erase(entry);
        none_left = self->windows.empty();
      }
      closed.reset();
      // No handler keeps the program alive once its last window is gone.
      if (none_left && self->loop) g_main_loop_quit(self->loop.get());
    });
  }

  int run() {
    // The display is opened when the loop starts, so that everything the setup step shows
    // (a message box of the staged-update step, the window, the tray) finds it. Without a
    // display the loop still runs, and creating the window reports the failure.
    gtk_init_check(nullptr, nullptr);
    loop.reset(g_main_loop_new(nullptr, FALSE));
    run_on_ui_thread([weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self || self->exit_requested || !self->setup) return;
      auto result = self->setup(self->handle());
      if (!result) {
        std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
        std::fflush(stderr);
        self->exit(1);
      }
    });
    if (!exit_requested) g_main_loop_run(loop.get());
    loop.reset();
    for (auto& [label, window] : take_windows()) {
      channels->drop_webview(window->webview_id());
      window->close();
    }
    return exit_status;
  }

  std::shared_ptr<AppShared> shared;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  SetupHook setup;
  PageLoadHook page_load;

  std::shared_ptr<ChannelHub> channels;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<GdkPixbuf> icon;
  // Changed on the UI thread only; the lock lets other threads look a window up.
  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<gtk::GtkWebviewWindow>, std::less<>> windows;
  std::uint64_t next_webview_id = 1;
  MainLoopPtr loop;
  int exit_status = 0;
  bool exit_requested = false;
};

Expected<App, std::string> AppBuilder::build(AppConfig config) && {
  auto shared = std::make_shared<AppShared>(std::move(config), gtk::load_default_window_icon(),
                                            [](Job job) { run_on_ui_thread(std::move(job)); });
  for (auto& add : states_) add(shared->state);
  states_.clear();
  auto impl = std::make_shared<App::Impl>(shared);
  shared->backend = impl;
  impl->command_handler = std::move(command_handler_);
  impl->setup = std::move(setup_);
  impl->page_load = std::move(page_load_);
  const AppHandle handle(shared);
  for (auto& plugin : plugins_) {
    auto initialised = plugin->initialise(handle);
    if (!initialised) return Unexpected(std::move(initialised.error()));
    impl->plugins.push_back(std::move(plugin));
  }
  return App(std::move(impl));
}

App::App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return impl_->handle(); }

int App::run() { return impl_->run(); }

}  // namespace velmo::framework
