#include "framework/gtk/webkit_compat.h"

#include "framework/gtk/gobject_ptr.h"

namespace velmo::framework::gtk::compat {

std::optional<std::string> request_body(WebKitURISchemeRequest* request, std::size_t limit) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;  // a request without a body
  char buffer[16384];
  for (;;) {
    // The body of a fetch is handed over in memory, so reading it does not block.
    const gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (body.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  return body;
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace velmo::framework::gtk::compat
