// The development build's certificate: trusted by the webview for the device app's host
// only. Without one (the release build) nothing changes and TLS errors stay errors.
#pragma once

#include <webkit2/webkit2.h>

namespace velmo::framework::gtk {

void trust_development_certificate(WebKitWebContext* context);

}  // namespace velmo::framework::gtk
