/*
 * Keeps a WebKit context from saving anything by cancelling downloads from their start signal, and
 * separately judges from a response's headers whether it asks to be saved.
 */
#include "framework/gtk/downloads.h"

#include <string_view>

namespace velmo::framework::gtk {

void cancel_every_download(WebKitWebContext* context) {
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext* /*context*/, WebKitDownload* download, gpointer /*data*/) {
                     // Cancelled before its first byte arrives, so WebKit never asks where to write it.
                     webkit_download_cancel(download);
                   }),
                   nullptr);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* value = soup_message_headers_get_one(headers, "Content-Disposition");
  if (value == nullptr) return false;
  std::string_view type(value);
  // Parameters are cut off first: `Attachment ; filename=a` leaves `Attachment `, which the trim
  // below reduces to the ten letters compared. Without a semicolon, find gives npos and the whole
  // value stays.
  type = type.substr(0, type.find(';'));
  const auto first = type.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
  return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", type.size()) == 0;
}

}  // namespace velmo::framework::gtk
