#include "framework/updater/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

namespace velmo::framework::updater {

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Larger than libcurl's default, so a package arrives in fewer, larger pieces.
constexpr long kReceiveBufferSize = 256 * 1024;

// libcurl's process-wide set-up, done once before the first handle and never undone.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string join(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  return joined;
}

// The system's certificate bundle followed by `extra_pem`, so that exactly that
// certificate is trusted beyond the system's.
std::string trusted_certificates(std::string_view extra_pem) {
  std::string bundle;
  if (const auto* info = curl_version_info(CURLVERSION_NOW); info != nullptr && info->cainfo != nullptr) {
    std::ifstream system_bundle(info->cainfo, std::ios::binary);
    bundle.assign(std::istreambuf_iterator<char>(system_bundle), std::istreambuf_iterator<char>());
  }
  bundle += '\n';
  bundle += extra_pem;
  return bundle;
}

struct Sink {
  CURL* handle = nullptr;
  const HttpGetRequest* request = nullptr;
  Bytes body;
  std::uint64_t received = 0;
  std::string error;  // why the transfer was ended from here
};

// A redirect's own body is not the response: it is skipped.
bool is_redirect(CURL* handle) {
  char* location = nullptr;
  return curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  if (is_redirect(sink.handle)) return length;
  sink.received += length;
  if (sink.received > sink.request->most_bytes) {
    sink.error = "the response is larger than " + std::to_string(sink.request->most_bytes) + " bytes";
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  long status = 0;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  const bool resource = status >= 200 && status <= 299;
  try {
    if (sink.request->on_data) {
      // The body of a failure status is not the resource: it is read within the limit and dropped.
      if (!resource) return length;
      if (auto taken = sink.request->on_data({bytes, length}); !taken) {
        sink.error = std::move(taken).error();
        return 0;
      }
    } else {
      // Same element type on both sides, so the insert is one block copy.
      sink.body.insert(sink.body.end(), bytes, bytes + length);
    }
  } catch (const std::bad_alloc&) {
    sink.error = "out of memory";
    return 0;
  }
  return length;
}

template <class T>
bool set(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

constexpr int kMostRedirects = 10;

// The extra certificate vouches for its one host name only, beside the system's
// authorities; every other host is checked against the system's alone.
bool trusts_extra_certificate(const HttpGetRequest& request, const url::Url& address) {
  return !request.trusted_certificate_pem.empty() && !request.trusted_certificate_host.empty() &&
         address.hostname() == request.trusted_certificate_host;
}

}  // namespace

Expected<HttpResponse, std::string> http_get(const HttpGetRequest& request) {
  if (!curl_ready()) return Unexpected(std::string("the HTTP client could not be initialised"));
  CurlEasy handle(curl_easy_init());
  if (!handle) return Unexpected(std::string("the HTTP client could not be initialised"));
  CURL* curl = handle.get();

  char error_buffer[CURL_ERROR_SIZE] = {};
  Sink sink{curl, &request, {}, 0, {}};
  CurlList headers;
  if (!request.accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

  const std::string protocols = join(request.options.protocols);
  const std::string redirect_protocols = join(request.options.redirect_protocols);
  const std::string certificates =
      request.trusted_certificate_pem.empty() ? std::string() : trusted_certificates(request.trusted_certificate_pem);
  curl_blob certificate_blob{const_cast<char*>(certificates.data()), certificates.size(), CURL_BLOB_NOCOPY};

  // Redirects are followed here, not by libcurl, so that each address is checked first.
  bool ok = set(curl, CURLOPT_ERRORBUFFER, error_buffer) && set(curl, CURLOPT_NOSIGNAL, 1L) &&
            set(curl, CURLOPT_FOLLOWLOCATION, 0L) && set(curl, CURLOPT_SSL_VERIFYPEER, 1L) &&
            set(curl, CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.most_bytes)) &&
            set(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize) && set(curl, CURLOPT_WRITEFUNCTION, &on_body) &&
            set(curl, CURLOPT_WRITEDATA, &sink);
  if (ok && !request.user_agent.empty()) ok = set(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (ok && headers) ok = set(curl, CURLOPT_HTTPHEADER, headers.get());
  if (!ok) return Unexpected(std::string("the HTTP client refused its settings"));

  // The time limit covers the whole transfer, redirects included.
  const auto give_up_at = std::chrono::steady_clock::now() + request.timeout;
  std::string address = request.address;
  for (int hop = 0;; ++hop) {
    const auto parsed = url::parse(address);
    if (!parsed) return Unexpected("the address " + address + " is not a URL");
    if (hop > 0 && request.allow_redirect && !request.allow_redirect(*parsed)) {
      return Unexpected("a redirect led to an address that is not allowed: " + parsed->href());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Unexpected(std::string("Timeout was reached"));
    const auto timeout = std::min<long long>(left.count(), std::numeric_limits<long>::max());
    ok =
        set(curl, CURLOPT_URL, address.c_str()) &&
        set(curl, CURLOPT_PROTOCOLS_STR, (hop == 0 ? protocols : redirect_protocols).c_str()) &&
        set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout)) &&
        (trusts_extra_certificate(request, *parsed) ? set(curl, CURLOPT_CAINFO_BLOB, &certificate_blob)
                                                    : set(curl, CURLOPT_CAINFO_BLOB, static_cast<curl_blob*>(nullptr)));
    if (!ok) return Unexpected(std::string("the HTTP client refused its settings"));

    if (const CURLcode result = curl_easy_perform(curl); result != CURLE_OK) {
      if (!sink.error.empty()) return Unexpected(std::move(sink.error));
      if (result == CURLE_FILESIZE_EXCEEDED) {
        return Unexpected("the response announces more than " + std::to_string(request.most_bytes) + " bytes");
      }
      std::string text = curl_easy_strerror(result);
      if (error_buffer[0] != '\0') text += std::string(" (") + error_buffer + ")";
      return Unexpected(std::move(text));
    }
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) break;
    if (hop + 1 > kMostRedirects) return Unexpected("Number of redirects hit maximum amount");
    address = location;
  }
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace velmo::framework::updater
