#include "framework/ipc/webview_app.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "framework/access_check.h"
#include "framework/ipc/javascript_api.h"
#include "support/url/url.h"

namespace velmo::framework::ipc {

std::vector<std::string> scheme_origins(const AppConfig& config) {
  std::vector<url::Origin> origins;
  for (const auto& capability : config.capabilities) {
    for (const auto& pattern : capability.remote_urls) {
      const auto parsed = url::parse(pattern);
      if (!parsed || parsed->origin().is_opaque()) continue;
      url::Origin origin = parsed->origin();
      if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
    }
  }
  // The webview takes them as text.
  std::vector<std::string> serialized;
  serialized.reserve(origins.size());
  for (const url::Origin& origin : origins) serialized.push_back(origin.serialize());
  return serialized;
}

std::shared_ptr<WebviewApp> WebviewApp::create(std::shared_ptr<AppShared> shared, AppHooks hooks,
                                               std::unique_ptr<WebviewBackend> backend,
                                               void (*show_fatal_error)(std::string_view caption,
                                                                        std::string_view text)) {
  return std::make_shared<WebviewApp>(Key{}, std::move(shared), std::move(hooks), std::move(backend), show_fatal_error);
}

WebviewApp::WebviewApp(Key, std::shared_ptr<AppShared> shared, AppHooks hooks, std::unique_ptr<WebviewBackend> backend,
                       void (*show_fatal_error)(std::string_view caption, std::string_view text))
    : shared_(std::move(shared)),
      page_load_(std::move(hooks.page_load)),
      show_fatal_error_(show_fatal_error),
      channels_(std::make_shared<ChannelHub>(shared_->ui_thread)),
      router_(
          AppHandle(shared_), channels_, std::move(hooks.command_handler), std::move(hooks.argument_limits),
          shared_->ui_thread,
          [runtime = std::weak_ptr<AppShared>(shared_)](Job job) {
            if (const auto alive = runtime.lock()) alive->runtime.spawn(std::move(job));
          },
          backend->capabilities().bodies_stream),
      backend_(std::move(backend)) {}

WebviewApp::~WebviewApp() { (void)take_all_windows(); }

Expected<WebviewWindow, WindowError> WebviewApp::create_webview_window(WebviewWindowOptions options) {
  if (windows_.contains(options.label)) {
    return Unexpected(WindowError{"a window labelled \"" + options.label + "\" already exists"});
  }
  if (!scheme_registered_) {
    const AppConfig& config = shared_->config;
    SchemeSettings settings;
    settings.scheme = config.command_scheme;
    settings.origins = scheme_origins(config);
    settings.javascript_api = javascript_api(
        {config.javascript_global, config.command_scheme, backend_->capabilities().bodies_stream, config.commands},
        caller_address_expressions(config));
    settings.handler = [weak = weak_from_this()](std::optional<std::uint64_t> webview, Request request, Answer answer) {
      if (const auto self = weak.lock()) self->on_request(webview, std::move(request), std::move(answer));
    };
    if (auto registered = backend_->register_scheme(std::move(settings)); !registered) {
      return Unexpected(std::move(registered.error()));
    }
    scheme_registered_ = true;
  }
  const std::string label = options.label;
  WindowRequest request{std::move(options), next_webview_id_++, events_for(label)};
  auto made = backend_->make_window(std::move(request));
  if (!made) return Unexpected(std::move(made.error()));
  windows_.add(label, *made);
  return WebviewWindow(std::move(*made), label);
}

WindowEvents WebviewApp::events_for(const std::string& label) {
  const std::weak_ptr<WebviewApp> weak = weak_from_this();
  WindowEvents events;
  events.page_load = [weak, label](PageLoadEvent event) {
    if (const auto self = weak.lock()) self->on_page_load(label, event);
  };
  events.failed = [weak](std::string description) {
    if (const auto self = weak.lock()) self->on_window_failed(description);
  };
  events.destroyed = [weak, label] {
    if (const auto self = weak.lock()) self->on_window_destroyed(label);
  };
  return events;
}

std::optional<WebviewWindow> WebviewApp::get_webview_window(std::string_view label) const {
  auto window = windows_.find(label);
  if (!window) return std::nullopt;
  return WebviewWindow(std::move(window), std::string(label));
}

void WebviewApp::on_request(std::optional<std::uint64_t> webview, Request request, Answer answer) {
  request.top_origin = url::Origin();
  if (webview) {
    const auto window =
        windows_.find_if([id = *webview](const BackendWindow& candidate) { return candidate.webview_id() == id; });
    if (window) {
      request.window = CallingWindow{*webview, window->label()};
      request.top_origin = window->top_origin();
    }
  }
  router_.handle(std::move(request), std::move(answer));
}

void WebviewApp::on_page_load(const std::string& label, PageLoadEvent event) {
  auto window = windows_.find(label);
  if (!window) return;
  // A new page: the channels of the old one end with it.
  if (event == PageLoadEvent::started) channels_->drop_webview(window->webview_id());
  if (page_load_) page_load_(AppHandle(shared_), WebviewWindow(std::move(window), label), event);
}

void WebviewApp::on_window_destroyed(const std::string& label) {
  // Its channels end now; the window object stays until a later turn of the loop, outside
  // the window's own destruction.
  if (const auto window = windows_.find(label)) channels_->drop_webview(window->webview_id());
  shared_->ui_thread->post([weak = weak_from_this(), label] {
    const auto self = weak.lock();
    if (!self) return;
    auto erased = self->windows_.erase(label);
    if (!erased.window) return;
    erased.window.reset();
    // No handler keeps the program alive once its last window is gone.
    if (erased.none_left && self->running_) self->backend_->quit_loop();
  });
}

void WebviewApp::on_window_failed(const std::string& description) {
  // A window whose webview cannot be made (or whose browser has gone) shows nothing: the
  // start fails as a failed setup does.
  const std::string line = "Failed to setup app: " + description;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (show_fatal_error_ != nullptr) show_fatal_error_(shared_->config.product_name, line);
  exit(1);
}

void WebviewApp::exit(int status) {
  exit_status_ = status;
  exit_requested_ = true;
  if (running_) backend_->quit_loop();
}

int WebviewApp::run(Job on_ready) {
  if (exit_requested_) return exit_status_;
  backend_->prepare_loop();
  shared_->ui_thread->post([weak = weak_from_this(), on_ready = std::move(on_ready)]() mutable {
    const auto self = weak.lock();
    if (!self || self->exit_requested_) return;
    on_ready();
  });
  running_ = true;
  backend_->run_loop();
  running_ = false;
  // At the end of the loop: every window's channels end and the window closes.
  for (auto& [label, window] : take_all_windows()) window->close();
  return exit_status_;
}

WebviewApp::Windows::Windows WebviewApp::take_all_windows() {
  auto windows = windows_.take_all();
  for (auto& [label, window] : windows) channels_->drop_webview(window->webview_id());
  return windows;
}

}  // namespace velmo::framework::ipc
