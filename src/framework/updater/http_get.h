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
  // The most body bytes taken: a larger announced length is refused before the body is
  // read, and a body that grows past it ends the transfer.
  std::uint64_t most_bytes = kMostPackageBytes;
  // Takes each piece of a 2xx response's body as it arrives, instead of `body` (another
  // status's body is then dropped); an error ends the transfer with that error. Must not
  // throw.
  std::function<Expected<void, std::string>(std::span<const std::uint8_t>)> on_data;
  // Decides, for every address a redirect leads to, whether it is followed; empty: all are.
  std::function<bool(const url::Url&)> allow_redirect;
  // PEM text trusted beside the system's certificates for `trusted_certificate_host` only
  // (each hop's host is compared); none when empty.
  std::string_view trusted_certificate_pem;
  std::string_view trusted_certificate_host;
};

struct HttpResponse {
  long status = 0;
  Bytes body;  // empty when `on_data` took the body (or dropped a failure status's)
};

// Follows redirects (at most 10), each one checked; certificates are always verified.
// Fails on a transport error, a refused redirect, a body over the limit or an error of
// `on_data`: any status is a response.
[[nodiscard]] Expected<HttpResponse, std::string> http_get(const HttpGetRequest& request);

}  // namespace velmo::framework::updater
