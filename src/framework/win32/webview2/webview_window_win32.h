// The Windows window of a webview window: a top-level Win32 window whose client area a
// WebView2 controller fills. The webview is made asynchronously after the window; until
// it exists, navigate() keeps the address for it. Every decision (sizes, navigations,
// certificate errors, page loads, requests of the command scheme) is the portable core's;
// this class moves values between COM and it.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/app_config.h"
#include "framework/ui_thread.h"
#include "framework/ipc/request.h"
#include "framework/webview_rules.h"
#include "framework/webview_window.h"
#include "framework/win32/window_class.h"
#include "support/unique_function.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

struct WebviewSettings {
  std::filesystem::path user_data_folder;
  std::string javascript_api;  // in every frame
  std::string command_scheme;
  std::vector<std::string> scheme_origins;  // the origins whose pages may request the scheme
  TrustedCertificate trusted_certificate;
  HICON icon = nullptr;   // the window's icon; the class's default when null
  UiThreadRef ui_thread;  // where answers dropped elsewhere let their requests go
};

struct WebviewEvents {
  UniqueFunction<void(PageLoadEvent)> page_load;
  UniqueFunction<void(ipc::Request, ipc::Answer)> request;  // a request of the command scheme
  UniqueFunction<void(std::string)> failed;                 // the webview could not be made
  UniqueFunction<void()> destroyed;                         // the window is gone; called once
};

class Win32WebviewWindow final : public WindowBackend {
 public:
  // UI thread. Creates and shows the window and starts making its webview; the error
  // says why the window could not be made.
  [[nodiscard]] static Expected<std::unique_ptr<Win32WebviewWindow>, WindowError> create(
      const WebviewSettings& settings, WebviewWindowOptions options, std::uint64_t webview_id, WebviewEvents events);
  ~Win32WebviewWindow() override;
  Win32WebviewWindow(const Win32WebviewWindow&) = delete;
  Win32WebviewWindow& operator=(const Win32WebviewWindow&) = delete;

  [[nodiscard]] const std::string& label() const override { return label_; }
  Expected<void, WindowError> show() override;
  Expected<void, WindowError> set_focus() override;
  [[nodiscard]] Expected<std::string, WindowError> url() const override;
  Expected<void, WindowError> navigate(std::string_view address) override;
  [[nodiscard]] NativeWindow native_window() const override;
  Expected<void, WindowError> retry_failed_load() override;

  [[nodiscard]] std::uint64_t webview_id() const { return webview_id_; }
  // The origin of the page in the top frame; "null" when there is none.
  [[nodiscard]] std::string top_origin() const;
  // Destroys the native window (when the event loop ends).
  void close();

  struct Key {
    explicit Key() = default;
  };
  Win32WebviewWindow(Key, WebviewWindowOptions options, std::uint64_t webview_id, WebviewEvents events,
                     TrustedCertificate trusted, UiThreadRef ui_thread);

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
  HRESULT on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void fail(std::string text);

  std::string label_;
  std::uint64_t webview_id_;
  NavigationRule navigation_rule_;
  LogicalSize min_inner_;
  std::string initialization_script_;
  std::string pending_address_;
  LoadFailurePage load_failure_page_;
  // The address whose load failed, while the load-failure page shows or a load of it again
  // is under way; empty otherwise.
  std::string failed_address_;
  // The load-failure page has been asked for and its navigation has not started yet.
  bool failure_page_loading_ = false;
  // The last navigation of the top frame that went ahead, and its address.
  std::uint64_t top_navigation_ = 0;
  std::string top_address_;
  TrustedCertificate trusted_;
  UiThreadRef ui_thread_;
  WebviewEvents events_;
  PageLoadTracker page_loads_;
  UINT dpi_ = kBaseDpi;
  // This window while it exists, null after: what the webview's handlers reach it through.
  std::shared_ptr<Win32WebviewWindow*> self_;
  bool destroyed_ = false;
  winapi::ComPtr<ICoreWebView2Environment> environment_;
  winapi::ComPtr<ICoreWebView2Controller> controller_;
  winapi::ComPtr<ICoreWebView2> webview_;
  UniqueWindow window_;  // last: destroyed first, while the rest still exists
};

}  // namespace velmo::framework::win32
