#include "framework/updater/http_get.h"

#include <curl/curl.h>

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
  const std::function<void(std::span<const std::uint8_t>)>* on_data = nullptr;
  Bytes body;
  bool reserved = false;
};

// Reserves the announced length once, so a large package is not copied while it grows.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  try {
    if (!sink.reserved) {
      sink.reserved = true;
      curl_off_t announced = -1;
      if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
          static_cast<std::uint64_t>(announced) <= (std::uint64_t{1} << 32)) {
        sink.body.reserve(static_cast<std::size_t>(announced));
      }
    }
    // Same element type on both sides, so the insert is one block copy.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    sink.body.insert(sink.body.end(), bytes, bytes + length);
    if (*sink.on_data) (*sink.on_data)({bytes, length});
  } catch (const std::bad_alloc&) {
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return length;
}

template <class T>
bool set(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

}  // namespace

Expected<HttpResponse, std::string> http_get(const HttpGetRequest& request) {
  if (!curl_ready()) return Unexpected(std::string("the HTTP client could not be initialised"));
  CurlEasy handle(curl_easy_init());
  if (!handle) return Unexpected(std::string("the HTTP client could not be initialised"));
  CURL* curl = handle.get();

  char error_buffer[CURL_ERROR_SIZE] = {};
  Sink sink{curl, &request.on_data, {}, false};
  CurlList headers;
  if (!request.accept.empty()) headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));

  const std::string protocols = join(request.options.protocols);
  const std::string redirect_protocols = join(request.options.redirect_protocols);
  const std::string certificates =
      request.trusted_certificate_pem.empty() ? std::string() : trusted_certificates(request.trusted_certificate_pem);
  curl_blob certificate_blob{const_cast<char*>(certificates.data()), certificates.size(), CURL_BLOB_NOCOPY};

  const auto timeout = std::min<long long>(request.timeout.count(), std::numeric_limits<long>::max());
  bool ok = set(curl, CURLOPT_URL, request.address.c_str()) && set(curl, CURLOPT_ERRORBUFFER, error_buffer) &&
            set(curl, CURLOPT_NOSIGNAL, 1L) && set(curl, CURLOPT_FOLLOWLOCATION, 1L) &&
            set(curl, CURLOPT_MAXREDIRS, 10L) && set(curl, CURLOPT_PROTOCOLS_STR, protocols.c_str()) &&
            set(curl, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols.c_str()) &&
            set(curl, CURLOPT_SSL_VERIFYPEER, 1L) && set(curl, CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout)) &&
            set(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize) && set(curl, CURLOPT_WRITEFUNCTION, &on_body) &&
            set(curl, CURLOPT_WRITEDATA, &sink);
  if (ok && !request.user_agent.empty()) ok = set(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (ok && headers) ok = set(curl, CURLOPT_HTTPHEADER, headers.get());
  if (ok && !certificates.empty()) ok = set(curl, CURLOPT_CAINFO_BLOB, &certificate_blob);
  if (!ok) return Unexpected(std::string("the HTTP client refused its settings"));

  if (const CURLcode result = curl_easy_perform(curl); result != CURLE_OK) {
    std::string text = curl_easy_strerror(result);
    if (error_buffer[0] != '\0') text += std::string(" (") + error_buffer + ")";
    return Unexpected(std::move(text));
  }
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace velmo::framework::updater
