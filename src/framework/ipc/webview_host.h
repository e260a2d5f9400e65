// What every application backend keeps for its webview windows, whatever draws them: the
// windows by label, the channel hub, and the router that answers the page's calls. It ends
// a page's channels when a new page starts loading and when a window goes, and passes
// page loads to the application's hook. All of it runs on the UI thread, except the window
// lookups, which the registry's lock allows from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app.h"
#include "framework/app_handle.h"
#include "framework/channel_hub.h"
#include "framework/ipc/router.h"
#include "framework/webview_window.h"
#include "framework/window_registry.h"

namespace velmo::framework::ipc {

// `Window` is the backend's window: it has webview_id() and close().
template <class Window>
class WebviewHost {
 public:
  // `bodies_stream`: whether the backend's webview takes a response body as it is made
  // (the router's streaming reads); see Router.
  WebviewHost(std::shared_ptr<AppShared> shared, AppHooks hooks, bool bodies_stream = true)
      : shared_(std::move(shared)),
        page_load_(std::move(hooks.page_load)),
        channels_(std::make_shared<ChannelHub>(shared_->ui_thread)),
        router_(
            AppHandle(shared_), channels_, std::move(hooks.command_handler), std::move(hooks.argument_limits),
            shared_->ui_thread,
            [runtime = std::weak_ptr<AppShared>(shared_)](Job job) {
              if (const auto alive = runtime.lock()) alive->runtime.spawn(std::move(job));
            },
            bodies_stream) {}

  ~WebviewHost() { (void)take_all_windows(); }

  WebviewHost(const WebviewHost&) = delete;
  WebviewHost& operator=(const WebviewHost&) = delete;

  [[nodiscard]] const std::shared_ptr<AppShared>& shared() const { return shared_; }
  [[nodiscard]] Router& router() { return router_; }
  [[nodiscard]] ChannelHub& channels() { return *channels_; }
  [[nodiscard]] const WindowRegistry<Window>& windows() const { return windows_; }

  // The refusal of a window whose label another window has, or nothing.
  [[nodiscard]] std::optional<WindowError> refusal_of_label(const std::string& label) const {
    if (!windows_.contains(label)) return std::nullopt;
    return WindowError{"a window labelled \"" + label + "\" already exists"};
  }

  // The identifier for the next window's webview, unique for the application's life.
  [[nodiscard]] std::uint64_t take_webview_id() { return next_webview_id_++; }

  WebviewWindow add(const std::string& label, std::shared_ptr<Window> window) {
    windows_.add(label, window);
    return WebviewWindow(std::move(window), label);
  }

  [[nodiscard]] std::optional<WebviewWindow> find(std::string_view label) const {
    auto window = windows_.find(label);
    if (!window) return std::nullopt;
    return WebviewWindow(std::move(window), std::string(label));
  }

  void on_page_load(const std::string& label, PageLoadEvent event) {
    auto window = windows_.find(label);
    if (!window) return;
    // A new page: the channels of the old one end with it.
    if (event == PageLoadEvent::started) channels_->drop_webview(window->webview_id());
    if (page_load_) page_load_(AppHandle(shared_), WebviewWindow(std::move(window), label), event);
  }

  // The window `label` is being destroyed: its channels end now. Its object stays until
  // release(), which the backend calls on a later turn of the loop, outside the window's
  // own destruction.
  void on_window_destroying(const std::string& label) {
    if (const auto window = windows_.find(label)) channels_->drop_webview(window->webview_id());
  }
  typename WindowRegistry<Window>::Erased release(std::string_view label) { return windows_.erase(label); }

  // At the end of the loop: every window's channels end and the window closes.
  void close_all() {
    for (auto& [label, window] : take_all_windows()) window->close();
  }

 private:
  // Empties the registry and ends every window's channels; the windows go with the result.
  typename WindowRegistry<Window>::Windows take_all_windows() {
    auto windows = windows_.take_all();
    for (auto& [label, window] : windows) channels_->drop_webview(window->webview_id());
    return windows;
  }

  std::shared_ptr<AppShared> shared_;
  PageLoadHook page_load_;
  std::shared_ptr<ChannelHub> channels_;
  Router router_;
  WindowRegistry<Window> windows_;
  std::uint64_t next_webview_id_ = 1;
};

}  // namespace velmo::framework::ipc
