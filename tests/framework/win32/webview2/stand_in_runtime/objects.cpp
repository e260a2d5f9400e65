#include "stand_in_runtime/objects.h"

#include <shlwapi.h>

#include <optional>
#include <utility>

#include "stand_in_runtime/fault.h"
#include "stand_in_runtime/runtime.h"
#include "stand_in_runtime/text.h"

namespace velmo::stand_in {

namespace {

constexpr HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A getter's value through its out parameter.
template <class T, class Value>
HRESULT give(Value value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

std::vector<Controller*> made_controllers;

class Deferral;
std::vector<Deferral*> made_deferrals;

class Deferral final : public StubICoreWebView2Deferral, public Tracked {
 public:
  Deferral(std::string what, std::function<void()> completed)
      : Tracked("ICoreWebView2Deferral"), what_(std::move(what)), completed_(std::move(completed)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2Deferral, &IID_ICoreWebView2Deferral)
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!enter("Complete")) return E_UNEXPECTED;
    if (done_) {
      fault("deferral of " + what_ + " completed twice");
      return invalid_state;
    }
    done_ = true;
    post(std::exchange(completed_, nullptr));
    return S_OK;
  }
  [[nodiscard]] bool done() const { return done_; }
  [[nodiscard]] const std::string& what() const { return what_; }

 private:
  std::string what_;
  std::function<void()> completed_;
  bool done_ = false;
};

Deferral* make_deferral(std::string what, std::function<void()> completed) {
  auto* deferral = make<Deferral>(std::move(what), std::move(completed));
  made_deferrals.push_back(deferral);
  return deferral;
}

// The value of header `name` in a block of "Name: value" lines, or nothing.
std::optional<std::string> header_value(const std::string& block, const std::string& name) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        CompareStringOrdinal(wide(line.substr(0, colon)).c_str(), -1, wide(name).c_str(), -1, TRUE) == CSTR_EQUAL) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

class RequestHeaders final : public StubICoreWebView2HttpRequestHeaders, public Tracked {
 public:
  explicit RequestHeaders(std::string origin)
      : Tracked("ICoreWebView2HttpRequestHeaders"), origin_(std::move(origin)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2HttpRequestHeaders, &IID_ICoreWebView2HttpRequestHeaders)
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (!enter("GetHeader")) return E_UNEXPECTED;
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    // Assumed: a missing header is reported as not found. The engine sets Origin for a
    // page's fetch to a custom scheme (assumed; to check on real Windows), and a page
    // cannot set it.
    if (origin_.empty() || CompareStringOrdinal(name, -1, L"Origin", -1, TRUE) != CSTR_EQUAL) {
      return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    return co_string(origin_, value);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (!enter("Contains")) return E_UNEXPECTED;
    return give(!origin_.empty() && CompareStringOrdinal(name, -1, L"Origin", -1, TRUE) == CSTR_EQUAL, contains);
  }

 private:
  std::string origin_;
};

class Request final : public StubICoreWebView2WebResourceRequest, public Tracked {
 public:
  explicit Request(const PageRequest& request) : Tracked("ICoreWebView2WebResourceRequest"), request_(request) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!enter("get_Uri")) return E_UNEXPECTED;
    return co_string(request_.uri, uri);
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    if (!enter("get_Method")) return E_UNEXPECTED;
    return co_string(request_.method, method);
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!enter("get_Content")) return E_UNEXPECTED;
    if (content == nullptr) return E_POINTER;
    *content = nullptr;
    // A request without a body, and (as reported for cross-origin posts) one whose body
    // the engine does not hand over, both come without a stream.
    if (request_.body != PageRequest::Body::text) return S_OK;
    *content = SHCreateMemStream(reinterpret_cast<const BYTE*>(request_.body_text.data()),
                                 static_cast<UINT>(request_.body_text.size()));
    return *content != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (!enter("get_Headers")) return E_UNEXPECTED;
    return hand_out(make<RequestHeaders>(request_.origin), headers);
  }

 private:
  PageRequest request_;
};

class Response final : public StubICoreWebView2WebResourceResponse, public Tracked {
 public:
  Response(IStream* content, int status, std::string headers)
      : Tracked("ICoreWebView2WebResourceResponse"), status_(status), headers_(std::move(headers)) {
    // The runtime reads the content later; it keeps the stream until then.
    if (content != nullptr) {
      content->AddRef();
      content_ = content;
    }
  }
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2WebResourceResponse, &IID_ICoreWebView2WebResourceResponse)

  // The whole content, read as the runtime does once the answer is given, and the stream
  // released.
  std::string take_content() {
    std::string bytes;
    if (content_ == nullptr) return bytes;
    char buffer[4096];
    for (;;) {
      ULONG got = 0;
      const HRESULT result = content_->Read(buffer, sizeof buffer, &got);
      if (FAILED(result)) break;
      bytes.append(buffer, got);
      if (result == S_FALSE || got == 0) break;
    }
    std::exchange(content_, nullptr)->Release();
    return bytes;
  }
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const std::string& headers() const { return headers_; }

 private:
  IStream* content_ = nullptr;
  int status_;
  std::string headers_;
};

class ResourceRequestedArgs final : public StubICoreWebView2WebResourceRequestedEventArgs, public Tracked {
 public:
  ResourceRequestedArgs(std::size_t number, PageRequest request, std::function<void()> answered)
      : Tracked("ICoreWebView2WebResourceRequestedEventArgs"),
        number_(number),
        page_request_(std::move(request)),
        answered_(std::move(answered)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2WebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!enter("get_Request")) return E_UNEXPECTED;
    return hand_out(make<Request>(page_request_), request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (!enter("get_Response")) return E_UNEXPECTED;
    if (response == nullptr) return E_POINTER;
    *response = nullptr;
    if (response_ == nullptr) return S_OK;
    return hand_out(response_, response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (!enter("put_Response")) return E_UNEXPECTED;
    if (answered_now_) fault("a response put after request " + std::to_string(number_) + " was answered");
    // Only the environment's responses are accepted, as the runtime's own objects.
    response_ = static_cast<Response*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!enter("GetDeferral")) return E_UNEXPECTED;
    deferred_ = true;
    return hand_out(make_deferral("request " + std::to_string(number_), [this] { answer(); }), deferral);
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!enter("get_ResourceContext")) return E_UNEXPECTED;
    return give(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, context);
  }

  // After the event: an answer not deferred is the one put during the event.
  void after_event() {
    if (!deferred_) answer();
  }
  [[nodiscard]] bool answered() const { return answered_now_; }

 private:
  void answer() {
    if (answered_now_) return;
    answered_now_ = true;
    std::string line = "response " + std::to_string(number_);
    if (response_ == nullptr) {
      say(line + " none");
    } else {
      const auto allowed = header_value(response_->headers(), "Access-Control-Allow-Origin");
      const auto type = header_value(response_->headers(), "Content-Type");
      line += " status=" + std::to_string(response_->status());
      line += " acao=" + allowed.value_or("none");
      // Assumed: the custom scheme's answers take part in CORS as any cross-origin fetch.
      if (!page_request_.origin.empty()) {
        const bool passes = allowed && (*allowed == "*" || *allowed == page_request_.origin);
        line += passes ? " cors=ok" : " cors=blocked";
      }
      if (type) line += " type=" + *type;
      line += " body=" + escaped(response_->take_content());
      say(line);
    }
    if (answered_) std::exchange(answered_, nullptr)();
  }

  std::size_t number_;
  PageRequest page_request_;
  std::function<void()> answered_;
  Response* response_ = nullptr;
  bool deferred_ = false;
  bool answered_now_ = false;
};

class NavigationStartingArgs final : public StubICoreWebView2NavigationStartingEventArgs, public Tracked {
 public:
  NavigationStartingArgs(std::string uri, std::uint64_t id, bool by_page)
      : Tracked("ICoreWebView2NavigationStartingEventArgs"), uri_(std::move(uri)), id_(id), by_page_(by_page) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!enter("get_Uri")) return E_UNEXPECTED;
    return co_string(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!enter("get_IsUserInitiated")) return E_UNEXPECTED;
    return give(by_page_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (!enter("get_IsRedirected")) return E_UNEXPECTED;
    return give(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!enter("get_Cancel")) return E_UNEXPECTED;
    return give(cancel_, cancel);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (!enter("put_Cancel")) return E_UNEXPECTED;
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!enter("get_NavigationId")) return E_UNEXPECTED;
    return give(id_, id);
  }
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::string uri_;
  std::uint64_t id_;
  BOOL by_page_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final : public StubICoreWebView2NavigationCompletedEventArgs, public Tracked {
 public:
  NavigationCompletedArgs(std::uint64_t id, COREWEBVIEW2_WEB_ERROR_STATUS error)
      : Tracked("ICoreWebView2NavigationCompletedEventArgs"), id_(id), error_(error) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2NavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs)
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    if (!enter("get_IsSuccess")) return E_UNEXPECTED;
    return give(error_ == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN ? TRUE : FALSE, success);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!enter("get_WebErrorStatus")) return E_UNEXPECTED;
    return give(error_, status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!enter("get_NavigationId")) return E_UNEXPECTED;
    return give(id_, id);
  }

 private:
  std::uint64_t id_;
  COREWEBVIEW2_WEB_ERROR_STATUS error_;  // unknown: a success
};

class NewWindowRequestedArgs final : public StubICoreWebView2NewWindowRequestedEventArgs, public Tracked {
 public:
  explicit NewWindowRequestedArgs(std::string uri)
      : Tracked("ICoreWebView2NewWindowRequestedEventArgs"), uri_(std::move(uri)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2NewWindowRequestedEventArgs, &IID_ICoreWebView2NewWindowRequestedEventArgs)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (!enter("get_Uri")) return E_UNEXPECTED;
    return co_string(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (!enter("put_Handled")) return E_UNEXPECTED;
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!enter("get_Handled")) return E_UNEXPECTED;
    return give(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!enter("get_IsUserInitiated")) return E_UNEXPECTED;
    return give(TRUE, value);
  }
  [[nodiscard]] bool handled() const { return handled_ != FALSE; }

 private:
  std::string uri_;
  BOOL handled_ = FALSE;
};

class DownloadStartingArgs final : public StubICoreWebView2DownloadStartingEventArgs, public Tracked {
 public:
  DownloadStartingArgs() : Tracked("ICoreWebView2DownloadStartingEventArgs") {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2DownloadStartingEventArgs, &IID_ICoreWebView2DownloadStartingEventArgs)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!enter("get_Cancel")) return E_UNEXPECTED;
    return give(cancel_, cancel);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    if (!enter("put_Cancel")) return E_UNEXPECTED;
    cancel_ = cancel;
    return S_OK;
  }
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

 private:
  BOOL cancel_ = FALSE;
};

class Certificate final : public StubICoreWebView2Certificate, public Tracked {
 public:
  explicit Certificate(std::string pem) : Tracked("ICoreWebView2Certificate"), pem_(std::move(pem)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2Certificate, &IID_ICoreWebView2Certificate)
  HRESULT STDMETHODCALLTYPE ToPemEncoding(LPWSTR* pem) override {
    if (!enter("ToPemEncoding")) return E_UNEXPECTED;
    return co_string(pem_, pem);
  }

 private:
  std::string pem_;
};

class CertificateErrorArgs final : public StubICoreWebView2ServerCertificateErrorDetectedEventArgs, public Tracked {
 public:
  CertificateErrorArgs(std::string uri, std::string pem)
      : Tracked("ICoreWebView2ServerCertificateErrorDetectedEventArgs"), uri_(std::move(uri)), pem_(std::move(pem)) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2ServerCertificateErrorDetectedEventArgs,
                         &IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs)
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!enter("get_ErrorStatus")) return E_UNEXPECTED;
    return give(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, status);
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override {
    if (!enter("get_RequestUri")) return E_UNEXPECTED;
    return co_string(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate** certificate) override {
    if (!enter("get_ServerCertificate")) return E_UNEXPECTED;
    return hand_out(make<Certificate>(pem_), certificate);
  }
  HRESULT STDMETHODCALLTYPE get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* action) override {
    if (!enter("get_Action")) return E_UNEXPECTED;
    return give(action_, action);
  }
  HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action) override {
    if (!enter("put_Action")) return E_UNEXPECTED;
    action_ = action;
    return S_OK;
  }
  [[nodiscard]] COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action() const { return action_; }

 private:
  std::string uri_;
  std::string pem_;
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action_ = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
};

class ProcessFailedArgs final : public StubICoreWebView2ProcessFailedEventArgs, public Tracked {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Tracked("ICoreWebView2ProcessFailedEventArgs"), kind_(kind) {}
  VELMO_STAND_IN_UNKNOWN(ICoreWebView2ProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs)
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!enter("get_ProcessFailedKind")) return E_UNEXPECTED;
    return give(kind_, kind);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Raises an event with a fresh arguments object, which the runtime holds for the call.
template <class Args, class Event, class Sender, class... Made>
Args* raise_with(Event& event, Sender* sender, Made&&... made) {
  auto* args = make<Args>(std::forward<Made>(made)...);
  args->AddRef();
  event.raise(sender, args);
  args->Release();
  return args;
}

}  // namespace

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!enter("CreateCoreWebView2Controller")) return E_UNEXPECTED;
  if (handler == nullptr || parent == nullptr) return E_INVALIDARG;
  handler->AddRef();
  post([handler, parent] {
    const HRESULT result = options().controller_result;
    if (FAILED(result)) {
      say("controller creation fails");
      handler->Invoke(result, nullptr);
    } else {
      auto* webview = make<WebView>();
      auto* controller = make<Controller>(parent, webview);
      made_controllers.push_back(controller);
      webview->set_ready([webview, parent] { run_steps(webview, parent); });
      say("controller created");
      controller->AddRef();
      handler->Invoke(S_OK, controller);
      controller->Release();
    }
    handler->Release();
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  if (!enter("CreateWebResourceResponse")) return E_UNEXPECTED;
  return hand_out(make<Response>(content, status, narrow(headers)), response);
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** webview) {
  if (!enter("get_CoreWebView2")) return E_UNEXPECTED;
  if (webview_->closed()) return invalid_state;
  return hand_out(static_cast<ICoreWebView2*>(webview_), webview);
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  if (!enter("get_Bounds")) return E_UNEXPECTED;
  if (bounds == nullptr) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  if (!enter("put_Bounds")) return E_UNEXPECTED;
  bounds_ = bounds;
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (!enter("MoveFocus")) return E_UNEXPECTED;
  if (webview_->closed()) return invalid_state;
  say("focus moved to the page (reason " + std::to_string(static_cast<int>(reason)) + ")");
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  if (!enter("NotifyParentWindowPositionChanged")) return E_UNEXPECTED;
  return S_OK;
}

HRESULT Controller::Close() {
  if (!enter("Close")) return E_UNEXPECTED;
  if (webview_->closed()) return S_OK;
  const std::size_t released = webview_->close();
  say("controller closed, " + std::to_string(released) + " handlers released");
  (void)parent_;
  return S_OK;
}

const std::vector<Controller*>& controllers() { return made_controllers; }

void report_open_objects() {
  for (const Deferral* deferral : made_deferrals) {
    if (!deferral->done()) fault("deferral of " + deferral->what() + " never completed");
  }
  for (const Controller* controller : made_controllers) {
    if (!controller->closed()) fault("controller never closed");
  }
}

bool WebView::accepts(REFIID id) const { return options().webview22 || !IsEqualIID(id, IID_ICoreWebView2_22); }

HRESULT WebView::get_Source(LPWSTR* uri) {
  if (!enter("get_Source")) return E_UNEXPECTED;
  return co_string(source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (!enter("Navigate")) return E_UNEXPECTED;
  if (closed_ || browser_gone_) return invalid_state;
  if (uri == nullptr) return E_INVALIDARG;
  say("navigate " + narrow(uri));
  start_navigation(narrow(uri), false, nullptr);
  return S_OK;
}

HRESULT WebView::NavigateToString(LPCWSTR html) {
  if (!enter("NavigateToString")) return E_UNEXPECTED;
  if (closed_ || browser_gone_) return invalid_state;
  if (html == nullptr) return E_INVALIDARG;
  // On one line, so that a test reads the whole document from one trace line.
  std::string text = narrow(html);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  say("navigate to string " + text);
  // Assumed: the document's navigation starts as a data address, and the webview names the
  // document "about:blank".
  start_navigation("data:text/html;charset=utf-8;base64,", false, nullptr, "about:blank");
  return S_OK;
}

HRESULT WebView::Reload() {
  if (!enter("Reload")) return E_UNEXPECTED;
  if (closed_ || browser_gone_) return invalid_state;
  say("reload " + source_);
  start_navigation(source_, false, nullptr);
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!enter("AddScriptToExecuteOnDocumentCreated")) return E_UNEXPECTED;
  if (script == nullptr) return E_INVALIDARG;
  ++scripts_;
  say("document script " + std::to_string(scripts_) + " added");
  if (handler != nullptr) {
    handler->AddRef();
    post([handler, number = scripts_] {
      handler->Invoke(S_OK, wide(std::to_string(number)).c_str());
      handler->Release();
    });
  }
  return S_OK;
}

#define VELMO_STAND_IN_EVENT(Name, Handler, member)                              \
  HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) { \
    if (!enter("add_" #Name)) return E_UNEXPECTED;                               \
    if (closed_) return invalid_state;                                           \
    return member.add(handler, token);                                           \
  }                                                                              \
  HRESULT WebView::remove_##Name(EventRegistrationToken token) {                 \
    if (!enter("remove_" #Name)) return E_UNEXPECTED;                            \
    return member.remove(token);                                                 \
  }
VELMO_STAND_IN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
VELMO_STAND_IN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
VELMO_STAND_IN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
VELMO_STAND_IN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
VELMO_STAND_IN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
VELMO_STAND_IN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, web_resource_requested_)
VELMO_STAND_IN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting_)
VELMO_STAND_IN_EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                     certificate_error_detected_)
#undef VELMO_STAND_IN_EVENT

HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) {
  if (!enter("AddWebResourceRequestedFilterWithRequestSourceKinds")) return E_UNEXPECTED;
  if (uri == nullptr) return E_INVALIDARG;
  filters_.emplace_back(uri);
  return S_OK;
}

bool WebView::filtered(const std::string& uri) const {
  const std::wstring address = wide(uri);
  for (const auto& filter : filters_) {
    // The one wildcard form the window uses: a prefix and a final "*".
    const std::wstring prefix = !filter.empty() && filter.back() == L'*' ? filter.substr(0, filter.size() - 1) : filter;
    if (address.rfind(prefix, 0) == 0 && (filter.back() == L'*' || address == filter)) return true;
  }
  return false;
}

void WebView::start_navigation(const std::string& uri, bool by_page, std::function<void()> done, std::string source) {
  const std::uint64_t id = next_navigation_++;
  const auto* args = raise_with<NavigationStartingArgs>(navigation_starting_, this, uri, id, by_page);
  if (args->cancelled()) {
    say("navigation cancelled " + uri);
    if (done) post(std::move(done));
    return;
  }
  // Assumed: Source takes the new address when the navigation commits, before it completes.
  // Offline, an https page fails as the engine's "cannot connect"; the webview goes on
  // naming the address that failed.
  const bool fails = offline_ && uri.rfind("https:", 0) == 0;
  post([this, uri, id, fails, source = source.empty() ? uri : std::move(source), done = std::move(done)] {
    if (closed_ || browser_gone_) return;
    source_ = source;
    say((fails ? "navigation failed " : "navigation ") + uri);
    raise_with<NavigationCompletedArgs>(
        navigation_completed_, this, id,
        fails ? COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    ++navigations_completed_;
    if (ready_) post(std::exchange(ready_, nullptr));
    if (done) done();
  });
}

void WebView::navigate_as_page(const std::string& uri, std::function<void()> done) {
  start_navigation(uri, true, std::move(done));
}

void WebView::navigate_frame(const std::string& uri) {
  const auto* args =
      raise_with<NavigationStartingArgs>(frame_navigation_starting_, this, uri, next_navigation_++, true);
  say(std::string(args->cancelled() ? "frame navigation cancelled " : "frame navigation ") + uri);
}

void WebView::request(PageRequest request, std::function<void()> done) {
  // Assumed: a request of the registered scheme reaches the program whatever the calling
  // frame's origin (the registration's allowed origins are not enforced here), so that the
  // program's own access check is what the cases see.
  const std::size_t number = next_request_++;
  if (!filtered(request.uri)) {
    say("request " + std::to_string(number) + " not filtered: " + request.uri);
    post(std::move(done));
    return;
  }
  const bool wait = request.wait;
  ++requests_open_;
  auto* args = make<ResourceRequestedArgs>(number, std::move(request), [this] { --requests_open_; });
  args->AddRef();
  web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args);
  args->after_event();
  args->Release();
  if (wait) {
    wait_until([args] { return args->answered(); }, std::move(done));
  } else {
    post(std::move(done));
  }
}

void WebView::new_window(const std::string& uri) {
  const auto* args = raise_with<NewWindowRequestedArgs>(new_window_requested_, this, uri);
  say(std::string(args->handled() ? "new window handled " : "new window opened by the webview ") + uri);
}

void WebView::download(const std::string& uri) {
  const auto* args = raise_with<DownloadStartingArgs>(download_starting_, this);
  say(std::string(args->cancelled() ? "download cancelled " : "download kept ") + uri);
}

void WebView::certificate_error(const std::string& uri, const std::string& pem) {
  const auto* args = raise_with<CertificateErrorArgs>(certificate_error_detected_, this, uri, pem);
  const char* action = "default";
  if (args->action() == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW) action = "always-allow";
  if (args->action() == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL) action = "cancel";
  say(std::string("certificate error ") + action + " " + uri);
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // A browser process that is gone takes the webview with it: nothing it is asked works
  // any more, but the objects stay to be released and the controller to be closed.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) browser_gone_ = true;
  raise_with<ProcessFailedArgs>(process_failed_, this, kind);
  say("process failure " + std::to_string(static_cast<int>(kind)) + " reported");
}

std::size_t WebView::close() {
  closed_ = true;
  // Assumed: a closed webview lets go of every handler added to it.
  return navigation_starting_.release_all() + frame_navigation_starting_.release_all() +
         navigation_completed_.release_all() + new_window_requested_.release_all() + process_failed_.release_all() +
         web_resource_requested_.release_all() + download_starting_.release_all() +
         certificate_error_detected_.release_all();
}

}  // namespace velmo::stand_in
