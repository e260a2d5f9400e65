// The certificate the configuration trusts (a development build's): trusted by the webview
// for its origin's host only. Without one (the release build) nothing changes and TLS
// errors stay errors.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/app_config.h"

namespace velmo::framework::gtk {

void trust_certificate_for_host(WebKitWebContext* context, const TrustedCertificate& trusted);

}  // namespace velmo::framework::gtk
