// Webview windows: one native window holding one webview that shows a remote page. The
// handle is a cheap copy that refers to the window for as long as it exists; its calls
// are made on the UI thread and fail harmlessly once the window is gone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// Decides whether the webview may navigate its top frame to `address`; a denied
// navigation is dropped without a word.
using NavigationRule = UniqueFunction<bool(std::string_view address)>;

// The page of the application's own shown when a top-level load of `failed_address` fails
// (see load_failure.h): a whole HTML document, or nullopt for an address it has none for,
// which keeps the webview's own error page.
using LoadFailurePage = UniqueFunction<std::optional<std::string>(std::string_view failed_address)>;

struct WebviewWindowOptions {
  std::string label;
  std::string url;  // the remote address loaded once the window exists
  std::string title;
  LogicalSize inner_size{800, 600};
  LogicalSize min_inner_size{0, 0};   // no minimum when zero
  std::string initialization_script;  // run in the top frame of every page, before its scripts
  NavigationRule navigation_rule;     // every navigation allowed when empty
  LoadFailurePage load_failure_page;  // the webview's own error pages when empty
};

struct WindowError {
  std::string description;
};

// What every request to a window that has been closed answers.
inline WindowError window_gone() { return WindowError{"the window is gone"}; }

// The platform's window object (a GtkWindow* on Linux), for code that parents a dialog.
struct NativeWindow {
  void* handle = nullptr;
};

// What a backend provides for each window.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  virtual Expected<void, WindowError> show() = 0;
  virtual Expected<void, WindowError> set_focus() = 0;
  [[nodiscard]] virtual Expected<std::string, WindowError> url() const = 0;
  virtual Expected<void, WindowError> navigate(std::string_view address) = 0;
  [[nodiscard]] virtual NativeWindow native_window() const = 0;
  // Loads the failed address again when the window shows its load-failure page; nothing
  // otherwise. A backend without such a page has nothing to do.
  virtual Expected<void, WindowError> retry_failed_load() { return {}; }
};

class WebviewWindow {
 public:
  explicit WebviewWindow(std::weak_ptr<WindowBackend> backend, std::string label)
      : backend_(std::move(backend)), label_(std::move(label)) {}

  [[nodiscard]] const std::string& label() const { return label_; }
  // Makes the window visible.
  Expected<void, WindowError> show() const;
  // Presents the window and asks for the keyboard focus (does not unminimise).
  Expected<void, WindowError> set_focus() const;
  // The address of the page the webview shows now.
  [[nodiscard]] Expected<std::string, WindowError> url() const;
  // Loads `address` in the top frame (the navigation rule still applies).
  Expected<void, WindowError> navigate(std::string_view address) const;
  // Null once the window is gone.
  [[nodiscard]] NativeWindow native_window() const;
  // When the window shows its load-failure page, loads the address that failed again.
  Expected<void, WindowError> retry_failed_load() const;

 private:
  std::weak_ptr<WindowBackend> backend_;
  std::string label_;
};

}  // namespace velmo::framework
