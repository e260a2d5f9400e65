/*
 * Wraps two WebKitGTK calls on a custom-scheme request so that callers get owned values instead of
 * raw pointers.
 */
#include "framework/gtk/webkit_compat.h"

namespace velmo::framework::gtk::compat {

GObjectPtr<GInputStream> request_body(WebKitURISchemeRequest* request) {
  // The getter hands over its reference, so it is adopted; taking another one would leak the
  // stream.
  return GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace velmo::framework::gtk::compat
