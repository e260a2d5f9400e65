// The decisions a webview backend makes, as plain functions of plain values, so that a
// backend whose webview runs only elsewhere moves values between its API and these and
// decides nothing itself: window sizes in physical pixels, what happens to a navigation
// that starts, which certificate error is let through, and which page-load notifications
// reach the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "framework/app.h"
#include "framework/app_config.h"
#include "framework/load_failure.h"
#include "framework/webview_window.h"

namespace velmo::framework {

// A size in device pixels.
struct PhysicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// The dots per inch at which a logical pixel is one physical pixel.
inline constexpr unsigned kBaseDpi = 96;

// `size` at `dpi`, rounded to the nearest pixel (halves away from zero); a DPI of 0 counts
// as the base DPI.
[[nodiscard]] PhysicalSize to_physical(LogicalSize size, unsigned dpi);

// The inner size and minimum inner size of a window at `dpi`. The minimum is never larger
// than the inner size asked for; a zero minimum stays zero (no minimum).
struct WindowSizes {
  PhysicalSize inner;
  PhysicalSize min_inner;
};
[[nodiscard]] WindowSizes window_sizes(LogicalSize inner, LogicalSize min_inner, unsigned dpi);

// The inner size that keeps the same logical size when a window of `inner` physical pixels
// moves from `old_dpi` to `new_dpi`, never below `min_inner` at the new DPI.
[[nodiscard]] PhysicalSize inner_size_after_dpi_change(PhysicalSize inner, unsigned old_dpi, unsigned new_dpi,
                                                       LogicalSize min_inner);

// Where a navigation happens.
enum class NavigationFrame { top, sub };

// Whether a navigation that starts goes ahead. In the top frame it does exactly when the
// rule allows the address (an empty rule allows everything). In a subframe the rule's
// addresses and documents that need no request to a server (about:, data:, blob:) go ahead.
[[nodiscard]] bool navigation_may_start(NavigationRule& rule, NavigationFrame frame, std::string_view address);

// Whether a certificate error may be overridden: exactly when `trusted` names a
// certificate, the request's host name is the host name of `trusted`'s origin (any port), and the server's
// certificate is that one (PEM texts compared by their encoded bytes, line breaks aside).
// Without a trusted certificate (a release build) nothing is.
[[nodiscard]] bool certificate_error_allowed(const TrustedCertificate& trusted, std::string_view request_address,
                                             std::string_view server_certificate_pem);

// The page-load notifications of one webview, from the navigation events of its top
// frame: a navigation that starts and goes ahead is a "started"; the end of a navigation
// that was reported as started is a "finished", also when a redirect of it was cancelled.
// A navigation cancelled at its start, or whose start was never seen, reports nothing.
class PageLoadTracker {
 public:
  [[nodiscard]] std::optional<PageLoadEvent> starting(std::uint64_t navigation, bool goes_ahead);
  [[nodiscard]] std::optional<PageLoadEvent> completed(std::uint64_t navigation);

 private:
  std::unordered_set<std::uint64_t> started_;
};

// How a top-level navigation that completed without success reads to the window (see
// load_failure.h), from its error status in WebView2's numbering
// (COREWEBVIEW2_WEB_ERROR_STATUS): "operation canceled" (14) is cancelled; an unknown cause
// (0) or a status this build does not know is interrupted, so the page stays as it is; the
// network, server and certificate failures (1 to 13, 15 to 18) failed.
[[nodiscard]] LoadFailure load_failure_of_web_error_status(int status);

}  // namespace velmo::framework
