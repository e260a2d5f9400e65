#include "framework/webview_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "support/url/url.h"

namespace velmo::framework {

namespace {

int scale(int value, unsigned to, unsigned from) {
  if (from == 0) from = kBaseDpi;
  if (to == 0) to = kBaseDpi;
  const std::int64_t product = std::int64_t{value} * to;
  const std::int64_t half = from / 2;
  const std::int64_t rounded = product >= 0 ? (product + half) / from : -((-product + half) / from);
  return static_cast<int>(std::clamp<std::int64_t>(rounded, INT32_MIN, INT32_MAX));
}

// Without a colon the result is empty, which matches none of the schemes compared against. The
// cast to unsigned char is needed because tolower is undefined for negative values.
std::string lower_scheme(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// The base64 body of the first certificate in a PEM text, without line breaks or spaces;
// empty when there is none.
std::string certificate_body(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  const std::size_t start = pem.find(kBegin);
  if (start == std::string_view::npos) return {};
  const std::size_t body = start + kBegin.size();
  const std::size_t stop = pem.find(kEnd, body);
  if (stop == std::string_view::npos) return {};
  std::string text;
  for (const char c : pem.substr(body, stop - body)) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') text.push_back(c);
  }
  return text;
}

}  // namespace

PhysicalSize to_physical(LogicalSize size, unsigned dpi) {
  return {scale(size.width, dpi, kBaseDpi), scale(size.height, dpi, kBaseDpi)};
}

WindowSizes window_sizes(LogicalSize inner, LogicalSize min_inner, unsigned dpi) {
  // Each dimension is limited separately and before scaling: an inner size of 800x600 with a
  // minimum of 1000x400 gives a minimum of 800x400.
  const LogicalSize minimum{std::min(min_inner.width, inner.width), std::min(min_inner.height, inner.height)};
  return {to_physical(inner, dpi), to_physical(minimum, dpi)};
}

PhysicalSize inner_size_after_dpi_change(PhysicalSize inner, unsigned old_dpi, unsigned new_dpi,
                                         LogicalSize min_inner) {
  const PhysicalSize minimum = to_physical(min_inner, new_dpi);
  // Scales straight from old to new DPI: a width of 1000 going from 96 to 144 becomes 1500, and a
  // logical minimum of 1200 would raise it to 1800.
  return {std::max(scale(inner.width, new_dpi, old_dpi), minimum.width),
          std::max(scale(inner.height, new_dpi, old_dpi), minimum.height)};
}

bool navigation_may_start(NavigationRule& rule, NavigationFrame frame, std::string_view address) {
  if (!rule) return true;
  if (rule(address)) return true;
  if (frame == NavigationFrame::top) return false;
  // Reached only for a subframe whose address the rule has refused.
  const std::string scheme = lower_scheme(address);
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

bool certificate_error_allowed(const TrustedCertificate& trusted, std::string_view request_address,
                               std::string_view server_certificate_pem) {
  const std::string expected = certificate_body(trusted.pem);
  // Must come before the final comparison: two texts without a certificate both reduce to an empty
  // body and would compare equal.
  if (expected.empty()) return false;
  const auto origin = url::parse(trusted.origin);
  const auto request = url::parse(request_address);
  if (!origin || !request || origin->scheme() != "https" || request->scheme() != "https") return false;
  if (origin->hostname().empty() || request->hostname() != origin->hostname()) return false;
  return certificate_body(server_certificate_pem) == expected;
}

std::optional<PageLoadEvent> PageLoadTracker::starting(std::uint64_t navigation, bool goes_ahead) {
  if (!goes_ahead) return std::nullopt;
  // A redirect starts the same navigation again: one page load, reported once.
  if (!started_.insert(navigation).second) return std::nullopt;
  return PageLoadEvent::started;
}

std::optional<PageLoadEvent> PageLoadTracker::completed(std::uint64_t navigation) {
  // Erasing makes the finish a single report and lets the id be used again. A redirect that was
  // refused leaves the id in the set, so its completion still arrives here as a finish.
  if (started_.erase(navigation) == 0) return std::nullopt;
  return PageLoadEvent::finished;
}

LoadFailure load_failure_of_web_error_status(int status) {
  constexpr int kUnknown = 0;
  constexpr int kOperationCanceled = 14;
  constexpr int kLastKnown = 18;  // valid proxy authentication required
  if (status == kOperationCanceled) return LoadFailure::cancelled;
  if (status == kUnknown || status < 0 || status > kLastKnown) return LoadFailure::interrupted;
  return LoadFailure::failed;
}

}  // namespace velmo::framework
