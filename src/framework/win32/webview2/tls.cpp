#include "framework/win32/webview2/tls.h"

#include <string>

#include "framework/webview_rules.h"
#include "framework/win32/webview2/com_text.h"
#include "support/win32/com_ptr.h"

namespace velmo::framework::win32 {

void decide_certificate_error(const TrustedCertificate& trusted,
                              ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  if (args == nullptr) return;
  wchar_t* uri = nullptr;
  args->get_RequestUri(&uri);
  const std::string address = take_co_string(uri);
  std::string pem;
  velmo::win32::ComPtr<ICoreWebView2Certificate> certificate;
  if (SUCCEEDED(args->get_ServerCertificate(certificate.put())) && certificate) {
    wchar_t* text = nullptr;
    certificate->ToPemEncoding(&text);
    pem = take_co_string(text);
  }
  if (certificate_error_allowed(trusted, address, pem)) {
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
  }
}

}  // namespace velmo::framework::win32
