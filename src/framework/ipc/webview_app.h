// The webview application, whatever system draws it: the windows by label and their
// webview ids, the channel hub and the router that answers every request of the command
// scheme, the page-load hook (a new page ends the old page's channels), the rule that the
// program ends with its last window, and the run / ready / exit sequence. The system's part
// is a WebviewBackend (webview_backend.h); the UI thread's poster posts its jobs. All of it
// runs on the UI thread, except the window lookups, which any thread may make.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/app_handle.h"
#include "framework/channel_hub.h"
#include "framework/ipc/router.h"
#include "framework/ipc/webview_backend.h"
#include "framework/webview_window.h"
#include "framework/window_registry.h"

namespace velmo::framework::ipc {

class WebviewApp final : public AppBackend, public std::enable_shared_from_this<WebviewApp> {
 public:
  // `show_fatal_error` shows the text of a window whose webview failed (see AppPlatform).
  [[nodiscard]] static std::shared_ptr<WebviewApp> create(std::shared_ptr<AppShared> shared, AppHooks hooks,
                                                          std::unique_ptr<WebviewBackend> backend,
                                                          void (*show_fatal_error)(std::string_view caption,
                                                                                   std::string_view text));

  struct Key {
    explicit Key() = default;
  };
  WebviewApp(Key, std::shared_ptr<AppShared> shared, AppHooks hooks, std::unique_ptr<WebviewBackend> backend,
             void (*show_fatal_error)(std::string_view caption, std::string_view text));
  ~WebviewApp() override;
  WebviewApp(const WebviewApp&) = delete;
  WebviewApp& operator=(const WebviewApp&) = delete;

  Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions options) override;
  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const override;
  void exit(int status) override;
  int run(Job on_ready) override;

  // For tests of what the windows share.
  [[nodiscard]] ChannelHub& channels() { return *channels_; }

 private:
  using Windows = WindowRegistry<BackendWindow>;

  WindowEvents events_for(const std::string& label);
  void on_request(std::optional<std::uint64_t> webview, Request request, Answer answer);
  void on_page_load(const std::string& label, PageLoadEvent event);
  void on_window_destroyed(const std::string& label);
  void on_window_failed(const std::string& description);
  // Empties the registry and ends every window's channels; the windows go with the result.
  Windows::Windows take_all_windows();

  std::shared_ptr<AppShared> shared_;
  PageLoadHook page_load_;
  void (*show_fatal_error_)(std::string_view caption, std::string_view text);
  std::shared_ptr<ChannelHub> channels_;
  Router router_;
  // Before the windows, so that they go before what the backend holds for them.
  std::unique_ptr<WebviewBackend> backend_;
  bool scheme_registered_ = false;
  Windows windows_;
  std::uint64_t next_webview_id_ = 1;
  int exit_status_ = 0;
  bool exit_requested_ = false;
  bool running_ = false;
};

// The origins whose pages the configuration lets call commands, each once, in the order
// the capabilities name them, serialised for the webview.
[[nodiscard]] std::vector<std::string> scheme_origins(const AppConfig& config);

}  // namespace velmo::framework::ipc
