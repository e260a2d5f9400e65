// What one system's webview provides to the portable application (webview_app.h): the
// event loop, the windows that draw a webview, and the command scheme that carries the
// page's requests; jobs reach its loop through the process's UI-thread poster
// (platform::default_ui_thread). Everything the windows share (labels, webview ids, channels, the
// router, page loads, the last-window rule, the JavaScript API's text) is the
// application's; a backend only moves values between its system and this contract. All
// of it runs on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/ipc/request.h"
#include "framework/webview_window.h"
#include "support/expected.h"
#include "support/unique_function.h"
#include "support/url/origin.h"

namespace velmo::framework::ipc {

// What the system's webview can do.
struct WebviewCapabilities {
  // Whether the webview takes a response body as it is made (the router's streaming
  // reads); where it does not, the page reads channels in batches.
  bool bodies_stream = true;
};

// What a window tells the application. Each runs on the UI thread.
struct WindowEvents {
  UniqueFunction<void(PageLoadEvent)> page_load;
  // The webview could not be made, or its browser has gone: the window shows nothing.
  UniqueFunction<void(std::string description)> failed;
  // The window is being destroyed (the user closed it); called once.
  UniqueFunction<void()> destroyed;
};

// One window of the backend's, with its webview.
class BackendWindow : public WindowBackend {
 public:
  [[nodiscard]] virtual std::uint64_t webview_id() const = 0;
  // The origin of the page in the top-level frame; opaque when it has none.
  [[nodiscard]] virtual url::Origin top_origin() const = 0;
  // Destroys the native window (when the event loop ends).
  virtual void close() = 0;
};

// A request of the command scheme, from the webview numbered `webview` (nullopt: a webview
// of no window), with its answer.
using SchemeHandler = UniqueFunction<void(std::optional<std::uint64_t> webview, Request request, Answer answer)>;

// The command scheme as every window's webview registers it.
struct SchemeSettings {
  std::string scheme;
  // The origins whose pages the configuration lets call commands (a backend whose webview
  // must name the origins that may request the scheme names these).
  std::vector<std::string> origins;
  std::string javascript_api;  // the script every frame receives at document start
  SchemeHandler handler;
};

// What a window is made with.
struct WindowRequest {
  WebviewWindowOptions options;
  std::uint64_t webview_id = 0;  // unique for the application's life
  WindowEvents events;
};

class WebviewBackend {
 public:
  virtual ~WebviewBackend() = default;
  [[nodiscard]] virtual WebviewCapabilities capabilities() const = 0;
  // Readies the system for the first window and registers the command scheme, once, before
  // the first make_window; the error says why no window can be made.
  virtual Expected<void, WindowError> register_scheme(SchemeSettings settings) = 0;
  // Makes, shows and starts loading a window; the error says why it could not be made.
  virtual Expected<std::shared_ptr<BackendWindow>, WindowError> make_window(WindowRequest request) = 0;
  // Called when the loop is about to run, before the first job of the loop.
  virtual void prepare_loop() {}
  // Runs the event loop on the calling thread until quit_loop.
  virtual void run_loop() = 0;
  // Ends run_loop on its next turn; called only while it runs.
  virtual void quit_loop() = 0;
};

}  // namespace velmo::framework::ipc
