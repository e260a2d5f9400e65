#include "framework/win32/webview2/webview_window_win32.h"

#include <chrono>
#include <memory>
#include <utility>

#include "framework/win32/webview2/com_callback.h"
#include "framework/win32/webview2/com_text.h"
#include "framework/win32/webview2/downloads.h"
#include "framework/win32/webview2/environment_options.h"
#include "framework/win32/webview2/scheme_request.h"
#include "framework/win32/webview2/tls.h"
#include "framework/win32/webview2/window_size.h"
#include "support/win32/wide_string.h"

namespace velmo::framework::win32 {

namespace {

using velmo::win32::ComPtr;
using velmo::win32::to_wide;

constexpr wchar_t kWindowClassName[] = L"WebviewWindow";
// The timer that loads a failed address again, and the message that does it at once.
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMessage = WM_APP + 1;

// The initialization script runs in the top frame only: the webview adds a document script
// to every frame, so the script checks where it runs.
std::wstring top_frame_script(const std::string& script) {
  return to_wide("if (window === window.top) {\n" + script + "\n}");
}

}  // namespace

Expected<std::unique_ptr<Win32WebviewWindow>, WindowError> Win32WebviewWindow::create(const WebviewSettings& settings,
                                                                                      ipc::WindowRequest request) {
  // The arrow over the window and the system's window colour until the page paints.
  const WindowClassLook look{LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};
  if (!register_window_class(kWindowClassName, &Win32WebviewWindow::procedure, look)) {
    return Unexpected(
        WindowError{"cannot register the window class: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))});
  }
  const std::wstring title = to_wide(request.options.title);
  const LogicalSize inner = request.options.inner_size;
  const LogicalSize min_inner = request.options.min_inner_size;
  auto self = std::make_unique<Win32WebviewWindow>(Key{}, settings, std::move(request));
  HWND window =
      CreateWindowExW(kWebviewWindowExStyle, kWindowClassName, title.c_str(), kWebviewWindowStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, this_module(), self.get());
  if (window == nullptr) {
    return Unexpected(WindowError{"cannot create the window: " + hresult_text(HRESULT_FROM_WIN32(GetLastError()))});
  }
  self->window_ = UniqueWindow(window);
  if (settings.icon != nullptr) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(settings.icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(settings.icon));
  }
  self->dpi_ = GetDpiForWindow(window);
  const auto sizes = window_sizes(inner, min_inner, self->dpi_);
  const SIZE outer =
      outer_size(first_inner_size(window, sizes.inner, to_physical(min_inner, self->dpi_), self->dpi_), self->dpi_);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  const HRESULT started = self->start_environment(settings);
  if (FAILED(started)) return Unexpected(WindowError{"cannot start the WebView2 runtime: " + hresult_text(started)});
  return self;
}

Win32WebviewWindow::Win32WebviewWindow(Key, const WebviewSettings& settings, ipc::WindowRequest request)
    : core_(request.options, request.webview_id),
      min_inner_(request.options.min_inner_size),
      initialization_script_(std::move(request.options.initialization_script)),
      trusted_(settings.trusted_certificate),
      ui_thread_(settings.ui_thread),
      requests_(settings.requests),
      events_(std::move(request.events)),
      self_(std::make_shared<Win32WebviewWindow*>(this)) {}

// The order matters: the cell is emptied before Close, so that a handler invoked during it finds
// no window. destroyed_ is set before the members go, so that a WM_DESTROY caused by window_ does
// not repeat the teardown or report it.
Win32WebviewWindow::~Win32WebviewWindow() {
  *self_ = nullptr;  // handlers still held by the webview find no window from here on
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  events_.destroyed = nullptr;  // the owner is going: nothing to tell it
  destroyed_ = true;
}

HRESULT Win32WebviewWindow::start_environment(const WebviewSettings& settings) {
  auto options = make_environment_options(settings.command_scheme, settings.scheme_origins);
  const std::wstring folder = settings.user_data_folder.wstring();
  auto handler =
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [self = self_, api = to_wide(settings.javascript_api), scheme = to_wide(settings.command_scheme)](
              HRESULT result, ICoreWebView2Environment* environment) mutable {
            return *self ? (*self)->on_environment(result, environment, std::move(api), std::move(scheme)) : S_OK;
          });
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, folder.c_str(), options.get(), handler.get());
}

HRESULT Win32WebviewWindow::on_environment(HRESULT result, ICoreWebView2Environment* environment,
                                           std::wstring javascript_api, std::wstring scheme) {
  if (destroyed_) return S_OK;
  if (FAILED(result) || environment == nullptr) {
    fail("cannot start the WebView2 runtime: " + hresult_text(FAILED(result) ? result : E_FAIL));
    return S_OK;
  }
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>::adopt(environment);
  auto handler =
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          [self = self_, api = std::move(javascript_api), scheme = std::move(scheme)](
              HRESULT done, ICoreWebView2Controller* controller) {
            return *self ? (*self)->on_controller(done, controller, api, scheme) : S_OK;
          });
  const HRESULT started = environment_->CreateCoreWebView2Controller(window_.get(), handler.get());
  if (FAILED(started)) fail("cannot create the webview: " + hresult_text(started));
  return S_OK;
}

HRESULT Win32WebviewWindow::on_controller(HRESULT result, ICoreWebView2Controller* controller,
                                          const std::wstring& javascript_api, const std::wstring& scheme) {
  if (destroyed_) return S_OK;
  if (FAILED(result) || controller == nullptr) {
    fail("cannot create the webview: " + hresult_text(FAILED(result) ? result : E_FAIL));
    return S_OK;
  }
  controller->AddRef();
  controller_ = ComPtr<ICoreWebView2Controller>::adopt(controller);
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    fail("the webview has no browser");
    return S_OK;
  }
  // The command scheme's requests from frames need ICoreWebView2_22: without it the page
  // would load without its commands, so nothing loads.
  ComPtr<ICoreWebView2_22> webview22;
  if (FAILED(webview_->QueryInterface(IID_ICoreWebView2_22, webview22.put_void())) || !webview22) {
    fail("the installed WebView2 runtime is too old: it cannot answer requests from frames");
    return S_OK;
  }
  fit_controller();
  webview_->AddScriptToExecuteOnDocumentCreated(javascript_api.c_str(), nullptr);
  if (!initialization_script_.empty()) {
    webview_->AddScriptToExecuteOnDocumentCreated(top_frame_script(initialization_script_).c_str(), nullptr);
  }
  attach_events(scheme, webview22.get());
  // The page takes the keyboard focus; the window keeps handing it on (WM_SETFOCUS).
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  if (const std::string address = core_.start_loading(); !address.empty()) {
    webview_->Navigate(to_wide(address).c_str());
  }
  return S_OK;
}

void Win32WebviewWindow::attach_events(const std::wstring& scheme, ICoreWebView2_22* webview22) {
  attach_navigation_events();
  refuse_new_windows(webview_.get());
  cancel_every_download(webview_.get());
  attach_failure_events();
  attach_requests(scheme, webview22);
}

void Win32WebviewWindow::attach_navigation_events() {
  EventRegistrationToken token{};
  using StartingHandler = UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*)>;
  auto top = make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                          ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      StartingHandler([self = self_](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return *self ? (*self)->on_navigation_starting(args, NavigationFrame::top) : S_OK;
      }));
  webview_->add_NavigationStarting(top.get(), &token);
  auto sub = make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                          ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      StartingHandler([self = self_](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return *self ? (*self)->on_navigation_starting(args, NavigationFrame::sub) : S_OK;
      }));
  webview_->add_FrameNavigationStarting(sub.get(), &token);

  auto completed =
      make_handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler,
                   ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
          UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*)>(
              [self = self_](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                UINT64 navigation = 0;
                if (!*self || args == nullptr || FAILED(args->get_NavigationId(&navigation))) return S_OK;
                BOOL success = TRUE;
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                if (FAILED(args->get_IsSuccess(&success))) success = TRUE;
                if (success == FALSE && FAILED(args->get_WebErrorStatus(&status))) {
                  status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                }
                (*self)->on_navigation_completed(navigation, success != FALSE, static_cast<int>(status));
                return S_OK;
              }));
  webview_->add_NavigationCompleted(completed.get(), &token);
}

void Win32WebviewWindow::attach_failure_events() {
  EventRegistrationToken token{};
  ComPtr<ICoreWebView2_14> webview14;
  if (SUCCEEDED(webview_->QueryInterface(IID_ICoreWebView2_14, webview14.put_void())) && webview14) {
    auto certificate = make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                                    IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler, ICoreWebView2*,
                                    ICoreWebView2ServerCertificateErrorDetectedEventArgs*>(
        UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs*)>(
            [self = self_](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
              // Once the window is gone the webview's own handling stands.
              if (*self) decide_certificate_error((*self)->trusted_, args);
              return S_OK;
            }));
    webview14->add_ServerCertificateErrorDetected(certificate.get(), &token);
  }

  auto process_failed = make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                                     ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
      UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*)>(
          [self = self_](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (!*self || args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            (*self)->on_process_failed(kind);
            return S_OK;
          }));
  webview_->add_ProcessFailed(process_failed.get(), &token);
}

void Win32WebviewWindow::attach_requests(const std::wstring& scheme, ICoreWebView2_22* webview22) {
  EventRegistrationToken token{};
  // Requests of the command scheme from every frame and every kind of source.
  const std::wstring filter = scheme + L"://*";
  webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  auto requested =
      make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler,
                   ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)>(
              [self = self_](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return *self ? (*self)->on_resource_requested(args) : S_OK;
              }));
  webview_->add_WebResourceRequested(requested.get(), &token);
}

HRESULT Win32WebviewWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                                                   NavigationFrame frame) {
  if (args == nullptr) return S_OK;
  wchar_t* uri = nullptr;
  args->get_Uri(&uri);
  const std::string address = take_co_string(uri);
  const bool failure_page = frame == NavigationFrame::top && is_load_failure_page(address);
  const bool goes_ahead = failure_page || core_.may_start(frame, address);
  if (!goes_ahead) args->put_Cancel(TRUE);
  if (frame != NavigationFrame::top) return S_OK;
  UINT64 navigation = 0;
  if (FAILED(args->get_NavigationId(&navigation))) return S_OK;
  if (goes_ahead && !failure_page) {
    top_navigation_ = navigation;
    top_address_ = address;
  }
  const auto event = core_.page_loads().starting(navigation, goes_ahead);
  if (event && events_.page_load) events_.page_load(*event);
  return S_OK;
}

void Win32WebviewWindow::on_navigation_completed(std::uint64_t navigation, bool success, int web_error_status) {
  const auto event = core_.page_loads().completed(navigation);
  if (event && events_.page_load) events_.page_load(*event);
  // Only the latest navigation of the top frame counts: an earlier one ends as cancelled.
  if (navigation != top_navigation_) return;
  if (!success) {
    show_load_failure_page(top_address_, web_error_status);
  } else if (core_.end_failure()) {
    // A page of the address itself (or of another) took the load-failure page's place.
    if (window_) KillTimer(window_.get(), kRetryTimer);
  }
}

void Win32WebviewWindow::show_load_failure_page(const std::string& address, int web_error_status) {
  if (!webview_) return;
  const auto page = core_.failure_page(address, load_failure_of_web_error_status(web_error_status));
  if (!page) return;
  if (FAILED(webview_->NavigateToString(to_wide(*page).c_str()))) {
    core_.failure_page_not_shown();
    return;
  }
  if (window_) {
    SetTimer(window_.get(), kRetryTimer, static_cast<UINT>(std::chrono::milliseconds(kLoadRetryInterval).count()),
             nullptr);
  }
}

bool Win32WebviewWindow::is_load_failure_page(std::string_view address) {
  // The webview names a document of NavigateToString "about:blank", and starts it as a data
  // address.
  const bool document = address == "about:blank" || address.starts_with("data:");
  if (!document) return false;
  if (core_.take_failure_page_load()) return true;
  if (core_.failed_address().empty()) return false;
  // The webview reloads the page itself: the failed address is loaded again in its place,
  // once this navigation is cancelled.
  if (window_) PostMessageW(window_.get(), kRetryMessage, 0, 0);
  return false;
}

Expected<void, WindowError> Win32WebviewWindow::retry_failed_load() {
  if (destroyed_) return Unexpected(window_gone());
  if (!webview_) return {};
  const auto address = core_.retry_address();
  if (!address) return {};
  const HRESULT result = webview_->Navigate(to_wide(*address).c_str());
  if (FAILED(result)) return Unexpected(WindowError{"cannot navigate: " + hresult_text(result)});
  return {};
}

void Win32WebviewWindow::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The webview is gone with its browser process: without it the program has no window.
      fail("the WebView2 browser process ended");
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The page is gone: it is loaded again.
      if (webview_) webview_->Reload();
      break;
    default:
      // A page that does not answer, a frame's or a helper's process: the webview deals
      // with it by itself.
      break;
  }
}

HRESULT Win32WebviewWindow::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (args == nullptr || !environment_) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  ipc::Request call = scheme_request(request.get());
  auto answer = scheme_answer(ui_thread_, environment_.clone(), args);
  if (requests_ && *requests_) (*requests_)(core_.webview_id(), std::move(call), std::move(answer));
  return S_OK;
}

url::Origin Win32WebviewWindow::top_origin() const {
  if (!webview_) return url::Origin();
  wchar_t* source = nullptr;
  if (FAILED(webview_->get_Source(&source))) return url::Origin();
  return origin_of(take_co_string(source));
}

void Win32WebviewWindow::fail(std::string text) {
  if (events_.failed) events_.failed(std::move(text));
}

void Win32WebviewWindow::fit_controller() {
  // WM_SIZE can arrive while the window is still being created, before either of them is set.
  if (!controller_ || !window_) return;
  RECT client{};
  GetClientRect(window_.get(), &client);
  controller_->put_Bounds(client);
}

LRESULT CALLBACK Win32WebviewWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  remember_window_object(window, message, lparam);
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE has delivered the object;
  // those get the default treatment.
  if (auto* self = window_object<Win32WebviewWindow>(window)) return self->on_message(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32WebviewWindow::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const PhysicalSize minimum = to_physical(min_inner_, dpi_);
      if (minimum.width > 0 || minimum.height > 0) {
        const SIZE outer = outer_size(minimum, dpi_);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {outer.cx, outer.cy};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      const UINT new_dpi = HIWORD(wparam);
      RECT client{};
      GetClientRect(window, &client);
      const PhysicalSize inner = inner_size_after_dpi_change({client.right - client.left, client.bottom - client.top},
                                                             dpi_, new_dpi, min_inner_);
      dpi_ = new_dpi;
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      const SIZE outer = outer_size(inner, new_dpi);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fit_controller();
      return 0;
    case WM_TIMER:
      if (wparam != kRetryTimer) break;
      (void)retry_failed_load();
      return 0;
    case kRetryMessage:
      (void)retry_failed_load();
      return 0;
    case WM_SETFOCUS:
      // The keyboard focus belongs to the page, also after the window is activated again.
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      break;  // the system's handling too, which gives the window the focus
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_DESTROY:
      if (!destroyed_) {
        destroyed_ = true;
        if (controller_) controller_->Close();
        webview_.reset();
        controller_.reset();
        (void)window_.release();
        if (events_.destroyed) events_.destroyed();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Expected<void, WindowError> Win32WebviewWindow::show() {
  if (destroyed_ || !window_) return Unexpected(window_gone());
  // Shown as it is: a minimised window stays minimised.
  ShowWindow(window_.get(), IsIconic(window_.get()) ? SW_SHOWMINNOACTIVE : SW_SHOW);
  return {};
}

Expected<void, WindowError> Win32WebviewWindow::set_focus() {
  if (destroyed_ || !window_) return Unexpected(window_gone());
  // Bringing a minimised window forward would restore it: it keeps its state, and only
  // the focus inside it moves to the page.
  if (!IsIconic(window_.get())) SetForegroundWindow(window_.get());
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

Expected<std::string, WindowError> Win32WebviewWindow::url() const {
  if (destroyed_) return Unexpected(window_gone());
  if (!core_.loading()) {
    if (!core_.pending_address().empty()) return core_.pending_address();
    return Unexpected(WindowError{"the webview shows no page"});
  }
  // The load-failure page stands for the address that failed.
  if (!core_.failed_address().empty()) return core_.failed_address();
  wchar_t* source = nullptr;
  if (FAILED(webview_->get_Source(&source))) return Unexpected(WindowError{"the webview shows no page"});
  return take_co_string(source);
}

Expected<void, WindowError> Win32WebviewWindow::navigate(std::string_view address) {
  if (destroyed_) return Unexpected(window_gone());
  if (!core_.navigate(address)) return {};
  const HRESULT result = webview_->Navigate(to_wide(address).c_str());
  if (FAILED(result)) return Unexpected(WindowError{"cannot navigate: " + hresult_text(result)});
  return {};
}

NativeWindow Win32WebviewWindow::native_window() const {
  // Windows may give a destroyed window's handle to another window, so null is handed out instead.
  return NativeWindow{destroyed_ ? nullptr : static_cast<void*>(window_.get())};
}

// Destroying the window sends WM_DESTROY before this returns, so the teardown and the destroyed
// callback run inside the call. A second close finds no window and does nothing.
void Win32WebviewWindow::close() { window_.reset(); }

}  // namespace velmo::framework::win32
