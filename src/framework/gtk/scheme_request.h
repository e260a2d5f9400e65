// A request of the command scheme as WebKit gives it, turned into the page protocol's plain
// request, and the protocol's answer handed back to WebKit.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/ipc/request.h"

namespace velmo::framework::gtk {

// The request's method, path, calling frame's origin and body (read only when the router
// asks, and then asynchronously). The window and its top origin are the application's to add.
[[nodiscard]] ipc::Request scheme_request(WebKitURISchemeRequest* request);

// The answer that finishes `request`.
[[nodiscard]] ipc::Answer scheme_answer(WebKitURISchemeRequest* request);

}  // namespace velmo::framework::gtk
