// One HTTP GET with WinHTTP, the system's HTTP client: the system's certificate store and
// the user's proxy configuration (proxy_session.h) apply. Redirects are followed here, hop
// by hop, so that each hop's scheme is checked against the request's options and each hop's
// certificate against the trust rule below; each hop asks the proxy configuration anew.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/http_get.h"
#include "proxy_session.h"
#include "support/url/url.h"
#include "support/win32/wide_string.h"

namespace velmo::framework::updater {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMostRedirects = 10;
constexpr DWORD kReadPieceBytes = 256 * 1024;

using velmo::win32::to_utf8;
using velmo::win32::to_wide;
using win32::Internet;
using win32::ProxySession;

struct CertificateDeleter {
  void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateDeleter>;

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The system's text for a WinHTTP (or general) error code, with the code.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_FROM_HMODULE;
  const DWORD length =
      FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<void, LocalDeleter> owner(buffer);
  std::string text = length > 0 ? to_utf8({buffer, length}) : std::string("WinHTTP error");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text + " (error " + std::to_string(code) + ")";
}

std::string last_error(std::string_view what) { return std::string(what) + ": " + error_text(GetLastError()); }

bool allowed(const std::vector<std::string>& schemes, std::string_view scheme) {
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

// The trusted certificate's PEM text in DER form; empty when there is none.
std::vector<std::uint8_t> dev_certificate_der(std::string_view pem) {
  if (pem.empty()) return {};
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    return {};
  }
  std::vector<std::uint8_t> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

// Whether the certificate's subject alternative names include `host` (a DNS name, or an
// IPv4 address in dotted form). Done here rather than left to the TLS layer, which does
// not check names when asked to accept an unknown issuer.
bool names_host(const CERT_CONTEXT& certificate, std::string_view host) {
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate.pCertInfo->cExtension, certificate.pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  std::unique_ptr<void, LocalDeleter> owner(names);
  for (DWORD i = 0; i < names->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr) {
      if (to_utf8(entry.pwszDNSName) == host) return true;
    } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4) {
      const auto* bytes = entry.IPAddress.pbData;
      const std::string dotted = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
                                 std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
      if (dotted == host) return true;
    }
  }
  return false;
}

// The trust rule. Every host's certificate is checked by the system against its store, as
// usual, except for a host that the build's development certificate names: that host must
// present exactly that certificate, and nothing else is accepted from it.
class Trust {
 public:
  explicit Trust(std::string_view pem) : dev_der_(dev_certificate_der(pem)) {
    if (!dev_der_.empty()) {
      dev_.reset(CertCreateCertificateContext(X509_ASN_ENCODING, dev_der_.data(), static_cast<DWORD>(dev_der_.size())));
    }
  }

  [[nodiscard]] bool pinned(std::string_view host) const { return dev_ && names_host(*dev_, host); }

  [[nodiscard]] bool is_dev_certificate(const CERT_CONTEXT& presented) const {
    return presented.cbCertEncoded == dev_der_.size() &&
           std::equal(dev_der_.begin(), dev_der_.end(), presented.pbCertEncoded);
  }

 private:
  std::vector<std::uint8_t> dev_der_;
  Certificate dev_;
};

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : limit_(limit), end_(Clock::now() + limit) {}
  // What is left, at least 1 ms while any is; nullopt once it has run out.
  [[nodiscard]] std::optional<int> remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
  }
  [[nodiscard]] std::string expired_text() const {
    return "Operation timed out after " + std::to_string(limit_.count()) + " milliseconds";
  }
  // Every wait of the request's next step ends with the deadline: resolving, connecting,
  // sending, receiving, and the wait for the response's headers, which has a limit of its
  // own (90 s by default) that the others do not set.
  [[nodiscard]] bool apply(HINTERNET handle) const {
    const auto left = remaining_ms();
    if (!left || !WinHttpSetTimeouts(handle, *left, *left, *left, *left)) return false;
    DWORD response_wait = static_cast<DWORD>(*left);
    return WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait, sizeof response_wait);
  }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point end_;
};

std::optional<std::wstring> query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Hop {
  DWORD status = 0;
  std::optional<std::string> location;  // of a redirect
};

// Sends the request for `address` and reads its status; a redirect's body is not read.
Expected<Hop, std::string> send(const ProxySession& session, const url::Url& address, const HttpGetRequest& request,
                                const Trust& trust, const Deadline& deadline, Internet& request_handle) {
  const bool secure = address.scheme() == "https";
  const auto port = address.port_number().value_or(secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  if (!deadline.remaining_ms()) return Unexpected(deadline.expired_text());
  Internet connection(WinHttpConnect(session.get(), to_wide(address.hostname()).c_str(), port, 0));
  if (!connection) return Unexpected(last_error("Could not connect"));
  const std::wstring target = to_wide(address.pathname() + address.search());
  const wchar_t* accept_types[] = {nullptr, nullptr};
  const std::wstring accept = to_wide(request.accept);
  if (!accept.empty()) accept_types[0] = accept.c_str();
  request_handle.reset(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          accept_types, secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request_handle) return Unexpected(last_error("Could not make the request"));
  HINTERNET handle = request_handle.get();
  session.choose_proxy(handle, to_wide(address.href()));

  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    return Unexpected(last_error("The HTTP client refused its settings"));
  }
  const bool pinned = secure && trust.pinned(address.hostname());
  if (pinned) {
    // The issuer and the name are left unchecked by the system: the name was checked above
    // against the development certificate (also its IP addresses, which not every TLS layer
    // matches), and the certificate itself is compared below, before anything of the
    // response is used.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    if (!WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) {
      return Unexpected(last_error("The HTTP client refused its settings"));
    }
  }
  if (!deadline.apply(handle)) return Unexpected(deadline.expired_text());
  if (!WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return Unexpected(last_error("The request could not be sent"));
  }
  if (pinned) {
    const CERT_CONTEXT* presented = nullptr;
    DWORD size = sizeof presented;
    if (!WinHttpQueryOption(handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &presented, &size) || presented == nullptr) {
      return Unexpected(last_error("The server's certificate could not be read"));
    }
    Certificate owner(presented);
    if (!trust.is_dev_certificate(*presented)) {
      return Unexpected("The server's certificate for " + address.hostname() + " is not the trusted one");
    }
  }
  if (!deadline.apply(handle)) return Unexpected(deadline.expired_text());
  if (!WinHttpReceiveResponse(handle, nullptr)) {
    if (GetLastError() == ERROR_WINHTTP_TIMEOUT) return Unexpected(deadline.expired_text());
    return Unexpected(last_error("No response was received"));
  }
  Hop hop;
  DWORD size = sizeof hop.status;
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &hop.status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return Unexpected(last_error("The response had no status"));
  }
  if (is_redirect(hop.status)) {
    if (auto location = query_header(handle, WINHTTP_QUERY_LOCATION)) hop.location = to_utf8(*location);
  }
  return hop;
}

// Reads the body within the request's limit: a larger announced length is refused before
// anything is read. With an observer, only a 2xx body is the resource: another one is read
// and dropped.
Expected<Bytes, std::string> read_body(HINTERNET handle, DWORD status, const HttpGetRequest& request,
                                       const Deadline& deadline) {
  if (auto length = query_header(handle, WINHTTP_QUERY_CONTENT_LENGTH)) {
    try {
      if (std::stoull(to_utf8(*length)) > request.most_bytes) {
        return Unexpected("the response announces more than " + std::to_string(request.most_bytes) + " bytes");
      }
    } catch (const std::exception&) {
      // An unreadable length is judged by the bytes that arrive.
    }
  }
  const bool resource = status >= 200 && status <= 299;
  Bytes body;
  std::uint64_t received = 0;
  std::vector<std::uint8_t> piece(kReadPieceBytes);
  for (;;) {
    if (!deadline.apply(handle)) return Unexpected(deadline.expired_text());
    DWORD read = 0;
    if (!WinHttpReadData(handle, piece.data(), kReadPieceBytes, &read)) {
      if (GetLastError() == ERROR_WINHTTP_TIMEOUT) return Unexpected(deadline.expired_text());
      return Unexpected(last_error("The response could not be read"));
    }
    if (read == 0) return body;
    received += read;
    if (received > request.most_bytes) {
      return Unexpected("the response is larger than " + std::to_string(request.most_bytes) + " bytes");
    }
    if (request.on_data) {
      if (!resource) continue;
      if (auto taken = request.on_data({piece.data(), read}); !taken) return Unexpected(std::move(taken).error());
      continue;
    }
    try {
      body.insert(body.end(), piece.begin(), piece.begin() + read);
    } catch (const std::bad_alloc&) {
      return Unexpected(std::string("Out of memory while reading the response"));
    }
  }
}

}  // namespace

Expected<HttpResponse, std::string> http_get(const HttpGetRequest& request) {
  const Deadline deadline(request.timeout);
  const Trust trust(request.trusted_certificate_pem);
  const std::wstring agent = to_wide(request.user_agent);
  auto session = ProxySession::open(agent, win32::ProxyLookup::system_first);
  if (!session) return Unexpected("The HTTP client could not be initialised: " + error_text(session.error()));
  // TLS 1.2 and 1.3 only; older systems' defaults still include TLS 1.0.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session->get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // a system without TLS 1.3
    if (!WinHttpSetOption(session->get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      return Unexpected(last_error("The HTTP client refused its settings"));
    }
  }

  auto address = url::parse(request.address);
  if (!address) return Unexpected("URL rejected: \"" + request.address + "\" is not a URL");
  const std::vector<std::string>* schemes = &request.options.protocols;
  for (int redirects = 0;; ++redirects) {
    const std::string scheme(address->scheme());
    if (!allowed(*schemes, scheme) || (scheme != "http" && scheme != "https")) {
      return Unexpected("Protocol \"" + scheme + "\" not supported or disabled");
    }
    Internet handle;
    auto hop = send(*session, *address, request, trust, deadline, handle);
    if (!hop) return Unexpected(std::move(hop.error()));
    if (!is_redirect(hop->status) || !hop->location) {
      auto body = read_body(handle.get(), hop->status, request, deadline);
      if (!body) return Unexpected(std::move(body.error()));
      return HttpResponse{static_cast<long>(hop->status), std::move(*body)};
    }
    if (redirects == kMostRedirects) {
      return Unexpected("Maximum (" + std::to_string(kMostRedirects) + ") redirects followed");
    }
    auto next = url::parse(*hop->location, &*address);
    if (!next) return Unexpected("Redirect to an address that is not a URL: \"" + *hop->location + "\"");
    if (request.allow_redirect && !request.allow_redirect(*next)) {
      return Unexpected("a redirect led to an address that is not allowed: " + next->href());
    }
    address = std::move(next);
    schemes = &request.options.redirect_protocols;
  }
}

}  // namespace velmo::framework::updater
