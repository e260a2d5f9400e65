// Every WebKitGTK version difference the backend cares about, in one place.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "framework/gtk/gobject_ptr.h"

// The request headers (Origin) and the response object of custom-scheme requests need
// WebKitGTK 2.36; reading the request body needs 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later is needed: command calls read the request body and the Origin header"
#endif

namespace velmo::framework::gtk::compat {

// The body of a custom-scheme request as a stream; empty for a request without a body.
GObjectPtr<GInputStream> request_body(WebKitURISchemeRequest* request);

// The value of a request header, nullopt when absent.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name);

}  // namespace velmo::framework::gtk::compat
