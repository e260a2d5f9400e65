// Private to the updater: one HTTP GET with libcurl.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "framework/updater/updater.h"

namespace velmo::framework::updater {

struct HttpGetRequest {
  std::string address;
  std::chrono::milliseconds timeout{0};  // the whole transfer, redirects included
  HttpRequestOptions options;
  std::string user_agent;
  std::string accept;
  // Sees each piece of the body as it arrives; must not throw.
  std::function<void(std::span<const std::uint8_t>)> on_data;
  // PEM text trusted beside the system's certificates; none when empty.
  std::string_view trusted_certificate_pem;
};

struct HttpResponse {
  long status = 0;
  Bytes body;
};

// Follows redirects; certificates are always verified. Fails on a transport error only:
// any status is a response.
[[nodiscard]] Expected<HttpResponse, std::string> http_get(const HttpGetRequest& request);

}  // namespace velmo::framework::updater
