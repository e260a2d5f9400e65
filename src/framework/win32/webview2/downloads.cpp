#include "framework/win32/webview2/downloads.h"

#include "framework/win32/webview2/com_callback.h"
#include "support/unique_function.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

void cancel_every_download(ICoreWebView2* webview) {
  velmo::win32::ComPtr<ICoreWebView2_4> webview4;
  if (FAILED(webview->QueryInterface(IID_ICoreWebView2_4, webview4.put_void())) || !webview4) return;
  auto download = make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler,
                               ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
      UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*)>(
          [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            if (args != nullptr) args->put_Cancel(TRUE);
            return S_OK;
          }));
  EventRegistrationToken token{};
  webview4->add_DownloadStarting(download.get(), &token);
}

void refuse_new_windows(ICoreWebView2* webview) {
  auto new_window =
      make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                   ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          UniqueFunction<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)>(
              [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                if (args != nullptr) args->put_Handled(TRUE);
                return S_OK;
              }));
  EventRegistrationToken token{};
  webview->add_NewWindowRequested(new_window.get(), &token);
}

}  // namespace velmo::framework::win32
