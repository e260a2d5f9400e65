// Certificate errors of the webview's loads.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include "framework/app_config.h"

namespace velmo::framework::win32 {

// Lets the load of `args` go on exactly when the error is the trusted certificate's on
// its own host (see certificate_error_allowed); every other error is the webview's to
// handle: it shows its error page.
void decide_certificate_error(const TrustedCertificate& trusted,
                              ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);

}  // namespace velmo::framework::win32
