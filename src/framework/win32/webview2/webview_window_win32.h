// The Windows window of a webview window: a top-level Win32 window whose client area a
// WebView2 controller fills. The webview is made asynchronously after the window; until
// it exists, navigate() keeps the address for it. Every decision (sizes, navigations,
// load failures, certificate errors, page loads) is the portable window core's
// (window_core.h, webview_rules.h); this class moves values between COM and it.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/app_config.h"
#include "framework/ipc/webview_backend.h"
#include "framework/ui_thread.h"
#include "framework/webview_rules.h"
#include "framework/webview_window.h"
#include "framework/window_core.h"
#include "framework/win32/window_class.h"
#include "support/unique_function.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

// What every window's webview is made with.
struct WebviewSettings {
  std::filesystem::path user_data_folder;
  std::string javascript_api;  // in every frame
  std::string command_scheme;
  std::vector<std::string> scheme_origins;       // the origins whose pages may request the scheme
  std::shared_ptr<ipc::SchemeHandler> requests;  // where the scheme's requests go
  TrustedCertificate trusted_certificate;
  HICON icon = nullptr;   // the window's icon; the class's default when null
  UiThreadRef ui_thread;  // where answers dropped elsewhere let their requests go
};

class Win32WebviewWindow final : public ipc::BackendWindow {
 public:
  // UI thread. Creates and shows the window and starts making its webview; the error
  // says why the window could not be made.
  [[nodiscard]] static Expected<std::unique_ptr<Win32WebviewWindow>, WindowError> create(
      const WebviewSettings& settings, ipc::WindowRequest request);
  ~Win32WebviewWindow() override;
  Win32WebviewWindow(const Win32WebviewWindow&) = delete;
  Win32WebviewWindow& operator=(const Win32WebviewWindow&) = delete;

  [[nodiscard]] const std::string& label() const override { return core_.label(); }
  Expected<void, WindowError> show() override;
  Expected<void, WindowError> set_focus() override;
  [[nodiscard]] Expected<std::string, WindowError> url() const override;
  Expected<void, WindowError> navigate(std::string_view address) override;
  [[nodiscard]] NativeWindow native_window() const override;
  Expected<void, WindowError> retry_failed_load() override;

  [[nodiscard]] std::uint64_t webview_id() const override { return core_.webview_id(); }
  // The origin of the page the webview names as its source, which changes when a
  // navigation of the top frame commits.
  [[nodiscard]] url::Origin top_origin() const override;
  void close() override;

  struct Key {
    explicit Key() = default;
  };
  Win32WebviewWindow(Key, const WebviewSettings& settings, ipc::WindowRequest request);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void fit_controller();
  HRESULT start_environment(const WebviewSettings& settings);
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment, std::wstring javascript_api,
                         std::wstring scheme);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller, const std::wstring& javascript_api,
                        const std::wstring& scheme);
  void attach_events(const std::wstring& scheme, ICoreWebView2_22* webview22);
  // The navigations of the top frame and of subframes, and their ends.
  void attach_navigation_events();
  // Certificate errors and the webview's processes that fail.
  void attach_failure_events();
  // The requests of the command scheme from every frame and every kind of source.
  void attach_requests(const std::wstring& scheme, ICoreWebView2_22* webview22);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, NavigationFrame frame);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_navigation_completed(std::uint64_t navigation, bool success, int web_error_status);
  // A failed top-level load of `address`: shows the load-failure page for it where there is
  // one, and from then on tries the address again every retry interval.
  void show_load_failure_page(const std::string& address, int web_error_status);
  // Whether a navigation of the top frame to `address` is the load-failure page's: the one
  // the window starts, or the webview's own reload of it (F5, Ctrl+R), which loads the failed
  // address again instead.
  [[nodiscard]] bool is_load_failure_page(std::string_view address);
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void fail(std::string text);

  WindowCore core_;
  LogicalSize min_inner_;
  std::string initialization_script_;
  // The last navigation of the top frame that went ahead, and its address.
  std::uint64_t top_navigation_ = 0;
  std::string top_address_;
  TrustedCertificate trusted_;
  UiThreadRef ui_thread_;
  std::shared_ptr<ipc::SchemeHandler> requests_;
  ipc::WindowEvents events_;
  UINT dpi_ = kBaseDpi;
  // This window while it exists, null after: what the webview's handlers reach it through.
  std::shared_ptr<Win32WebviewWindow*> self_;
  bool destroyed_ = false;
  velmo::win32::ComPtr<ICoreWebView2Environment> environment_;
  velmo::win32::ComPtr<ICoreWebView2Controller> controller_;
  velmo::win32::ComPtr<ICoreWebView2> webview_;
  UniqueWindow window_;  // last: destroyed first, while the rest still exists
};

}  // namespace velmo::framework::win32
