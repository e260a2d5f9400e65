#include "framework/win32/webview2/scheme_request.h"

#include <shlwapi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/win32/webview2/com_text.h"
#include "framework/win32/webview2/deferral.h"
#include "framework/win32/webview2/request_body.h"
#include "support/url/origin.h"
#include "support/url/url.h"

namespace velmo::framework::win32 {

namespace {

using velmo::win32::ComPtr;

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 204:
      return L"No Content";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 404:
      return L"Not Found";
    case 405:
      return L"Method Not Allowed";
    case 413:
      return L"Content Too Large";
    case 500:
      return L"Internal Server Error";
    default:
      return L"Status";
  }
}

class PendingAnswer {
 public:
  PendingAnswer(UiThreadRef ui_thread, ComPtr<ICoreWebView2Environment> environment,
                ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, HeldDeferral<ICoreWebView2Deferral> deferral)
      : held_(std::make_unique<Held>(std::move(environment), std::move(args), std::move(deferral))),
        ui_thread_(std::move(ui_thread)) {}
  PendingAnswer(PendingAnswer&&) noexcept = default;
  PendingAnswer& operator=(PendingAnswer&&) noexcept = delete;
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    // Unanswered: let the request go on the UI thread. When the loop has ended, the job
    // is dropped unrun where it was posted, as the queue does with every late job.
    if (held_ && ui_thread_) (void)ui_thread_->post([held = std::move(held_)] { held->deferral.complete(); });
  }

  // UI thread.
  void answer(ipc::Response response) {
    if (!held_) return;
    const auto held = std::move(held_);
    std::vector<std::uint8_t> body;
    body.reserve(response.body_size());
    for (const auto& piece : response.body) body.insert(body.end(), piece.begin(), piece.end());
    auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
    auto header_list = std::move(response.headers);
    if (!response.content_type.empty()) header_list.emplace_back("Content-Type", response.content_type);
    const std::wstring header_text = header_block(header_list);
    ComPtr<ICoreWebView2WebResourceResponse> answer_object;
    if (SUCCEEDED(held->environment->CreateWebResourceResponse(
            stream.get(), response.status, reason_phrase(response.status), header_text.c_str(), answer_object.put()))) {
      held->args->put_Response(answer_object.get());
    }
    held->deferral.complete();
  }

 private:
  struct Held {
    Held(ComPtr<ICoreWebView2Environment> environment_object,
         ComPtr<ICoreWebView2WebResourceRequestedEventArgs> event_args,
         HeldDeferral<ICoreWebView2Deferral> held_deferral)
        : environment(std::move(environment_object)), args(std::move(event_args)), deferral(std::move(held_deferral)) {}
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    HeldDeferral<ICoreWebView2Deferral> deferral;  // last: completed before the rest goes
  };
  std::unique_ptr<Held> held_;
  UiThreadRef ui_thread_;
};

}  // namespace

ipc::Request scheme_request(ICoreWebView2WebResourceRequest* request) {
  ipc::Request call;
  wchar_t* text = nullptr;
  request->get_Method(&text);
  call.method = take_co_string(text);
  text = nullptr;
  request->get_Uri(&text);
  const auto address = url::parse(take_co_string(text));
  call.path = address ? address->pathname() : std::string();
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
    // The Origin header names the calling frame; the webview sets it and a page cannot.
    text = nullptr;
    if (SUCCEEDED(headers->GetHeader(L"Origin", &text)) && text != nullptr) {
      call.frame_origin = url::Origin::from_header(take_co_string(text));
    }
  }
  ComPtr<IStream> content;
  (void)request->get_Content(content.put());
  call.body = body_reader(std::move(content));
  return call;
}

ipc::Answer scheme_answer(UiThreadRef ui_thread, ComPtr<ICoreWebView2Environment> environment,
                          ICoreWebView2WebResourceRequestedEventArgs* args) {
  args->AddRef();
  auto held_args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::adopt(args);
  ComPtr<ICoreWebView2Deferral> deferral_pointer;
  args->GetDeferral(deferral_pointer.put());
  PendingAnswer pending(std::move(ui_thread), std::move(environment), std::move(held_args),
                        HeldDeferral<ICoreWebView2Deferral>(std::move(deferral_pointer)));
  return [pending = std::move(pending)](ipc::Response response) mutable { pending.answer(std::move(response)); };
}

}  // namespace velmo::framework::win32
