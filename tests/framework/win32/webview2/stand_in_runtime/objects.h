// The stand-in's environment, controller and webview, the objects the window holds, and
// what the script drives them with.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stand_in_runtime/events.h"
#include "stand_in_runtime/runtime.h"
#include "stand_in_runtime/stubs.h"
#include "stand_in_runtime/tracked.h"

namespace velmo::stand_in {

// The custom scheme registrations the environment was created with.
struct SchemeRegistration {
  std::wstring scheme;
  std::vector<std::wstring> allowed_origins;
};

class Environment final : public StubICoreWebView2Environment, public Tracked {
 public:
  explicit Environment(std::vector<SchemeRegistration> schemes)
      : Tracked("ICoreWebView2Environment"), schemes_(std::move(schemes)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2Environment, &IID_ICoreWebView2Environment)
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;

 private:
  std::vector<SchemeRegistration> schemes_;
};

// One request of the script: what the page asks, and what came back.
struct PageRequest {
  std::string method;
  std::string uri;
  std::string origin;  // empty: no Origin header
  enum class Body { none, null_stream, text } body = Body::none;
  std::string body_text;
  bool wait = true;  // the next step waits for the answer
};

class WebView final : public StubICoreWebView2_22, public Tracked {
 public:
  WebView() : Tracked("ICoreWebView2") {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2_22, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                         &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
                         &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
                         &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                         &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19,
                         &IID_ICoreWebView2_20, &IID_ICoreWebView2_21, &IID_ICoreWebView2_22)
  [[nodiscard]] bool accepts(REFIID id) const override;

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;

  // What the script does as the page or the engine. `done` runs once the step is over.
  void navigate_as_page(const std::string& uri, std::function<void()> done);
  void navigate_frame(const std::string& uri);
  void request(PageRequest request, std::function<void()> done);
  void new_window(const std::string& uri);
  void download(const std::string& uri);
  void certificate_error(const std::string& uri, const std::string& pem);
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // From here on https pages can be reached.
  void go_online() { offline_ = false; }
  [[nodiscard]] std::size_t navigations_completed() const { return navigations_completed_; }
  [[nodiscard]] std::size_t requests_open() const { return requests_open_; }
  // The controller's Close: the handlers go, and nothing runs any more.
  std::size_t close();
  [[nodiscard]] bool closed() const { return closed_; }
  void set_ready(std::function<void()> ready) { ready_ = std::move(ready); }

 private:
  // `source` is what Source names once it commits; the address itself when empty.
  void start_navigation(const std::string& uri, bool by_page, std::function<void()> done, std::string source = {});
  [[nodiscard]] bool filtered(const std::string& uri) const;

  std::string source_;
  std::uint64_t next_navigation_ = 1;
  std::size_t navigations_completed_ = 0;
  std::size_t requests_open_ = 0;
  std::size_t next_request_ = 1;
  std::size_t scripts_ = 0;
  bool closed_ = false;
  bool browser_gone_ = false;
  bool offline_ = options().offline;
  std::function<void()> ready_;
  std::vector<std::wstring> filters_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  Handlers<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_error_detected_;
};

class Controller final : public StubICoreWebView2Controller, public Tracked {
 public:
  Controller(HWND parent, WebView* webview) : Tracked("ICoreWebView2Controller"), parent_(parent), webview_(webview) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2Controller, &IID_ICoreWebView2Controller)
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  [[nodiscard]] bool closed() const { return webview_->closed(); }
  [[nodiscard]] RECT bounds() const { return bounds_; }

 private:
  HWND parent_;
  WebView* webview_;
  RECT bounds_{};
};

// Every controller made, for the checks at unload.
[[nodiscard]] const std::vector<Controller*>& controllers();
// Says a fault for every deferral never completed and every webview never closed.
void report_open_objects();

}  // namespace velmo::stand_in
