#include "framework/gtk/scheme_request.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/gtk/channel_body.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/request_body.h"
#include "framework/gtk/webkit_compat.h"
#include "support/url/origin.h"

namespace velmo::framework::gtk {

namespace {

// The body in memory, each piece the storage of its GBytes, freed with it.
GObjectPtr<GInputStream> memory_body(std::vector<std::vector<std::uint8_t>>& pieces) {
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new());
  GMemoryInputStream* memory = G_MEMORY_INPUT_STREAM(stream.get());
  for (auto& piece : pieces) {
    if (piece.empty()) continue;
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(piece));
    const std::size_t size = owned->size();
    const std::uint8_t* data = owned->data();
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        data, size,
        [](gpointer vector) {
          std::unique_ptr<std::vector<std::uint8_t>> drop(static_cast<std::vector<std::uint8_t>*>(vector));
        },
        owned.release());
    g_memory_input_stream_add_bytes(memory, bytes);
  }
  return stream;
}

void finish_request(WebKitURISchemeRequest* request, ipc::Response response) {
  // A streamed body has no length: WebKit hands it to the page as it reads it.
  const auto length = response.stream ? gint64{-1} : static_cast<gint64>(response.body_size());
  auto stream = response.stream ? channel_body(std::move(response.stream)) : memory_body(response.body);
  auto answer = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

ipc::Request scheme_request(WebKitURISchemeRequest* request) {
  ipc::Request call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method == nullptr ? "GET" : method;
  const char* path = webkit_uri_scheme_request_get_path(request);
  call.path = path == nullptr ? "" : path;
  // The Origin header names the calling frame; WebKit sets it and a page cannot.
  call.frame_origin = url::Origin::from_header(compat::request_header(request, "Origin").value_or("null"));
  call.body = [owned = GObjectPtr<WebKitURISchemeRequest>::ref(request)](std::size_t limit,
                                                                         ipc::BodyDone done) mutable {
    read_body_async(compat::request_body(owned.get()), limit, std::move(done));
  };
  return call;
}

ipc::Answer scheme_answer(WebKitURISchemeRequest* request) {
  return [owned = GObjectPtr<WebKitURISchemeRequest>::ref(request)](ipc::Response response) {
    finish_request(owned.get(), std::move(response));
  };
}

}  // namespace velmo::framework::gtk
