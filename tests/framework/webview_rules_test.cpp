#include "framework/webview_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::framework {
namespace {

TEST(WindowSizes, ScaleTheLogicalSizesByTheDpi) {
  struct Case {
    unsigned dpi;
    PhysicalSize inner;
    PhysicalSize min_inner;
  };
  // Each size is the logical one times DPI / 96, rounded to the nearest pixel: at 120 DPI, 1180 *
  // 120 / 96 = 1475. A DPI of 0 counts as 96, which leaves the sizes as they are.
  const Case cases[] = {
      {96, {1180, 820}, {380, 600}},
      {120, {1475, 1025}, {475, 750}},
      {144, {1770, 1230}, {570, 900}},
      {168, {2065, 1435}, {665, 1050}},
      {192, {2360, 1640}, {760, 1200}},
      {0, {1180, 820}, {380, 600}},
      // 1180 * 100 / 96 = 1229.17, 820 * 100 / 96 = 854.17, 380 * 100 / 96 = 395.83.
      {100, {1229, 854}, {396, 625}},
  };
  for (const auto& c : cases) {
    const WindowSizes sizes = window_sizes({1180, 820}, {380, 600}, c.dpi);
    EXPECT_EQ(sizes.inner, c.inner) << c.dpi;
    EXPECT_EQ(sizes.min_inner, c.min_inner) << c.dpi;
  }
}

TEST(WindowSizes, MinimumNeverExceedsTheInnerSizeAndZeroMeansNone) {
  // Both minimum sides, 380 and 600, are larger than the window, so they come down to 300 and 500.
  // Otherwise the window would open below its own minimum.
  const WindowSizes small = window_sizes({300, 500}, {380, 600}, 96);
  EXPECT_EQ(small.min_inner, (PhysicalSize{300, 500}));
  const WindowSizes none = window_sizes({800, 600}, {0, 0}, 192);
  EXPECT_EQ(none.min_inner, (PhysicalSize{0, 0}));
}

TEST(WindowSizes, DpiChangeKeepsTheLogicalSizeAndTheMinimum) {
  // 1180 x 820 at 96 DPI, moved to a 150 % display and back.
  const PhysicalSize larger = inner_size_after_dpi_change({1180, 820}, 96, 144, {380, 600});
  EXPECT_EQ(larger, (PhysicalSize{1770, 1230}));
  // The way back is exact here, 1770 * 96 / 144 = 1180 and 1230 * 96 / 144 = 820, so moving
  // between displays does not make the window drift.
  EXPECT_EQ(inner_size_after_dpi_change(larger, 144, 96, {380, 600}), (PhysicalSize{1180, 820}));
  // A window at its minimum stays at the minimum of the new DPI, even where rounding the
  // old size would fall below it.
  EXPECT_EQ(inner_size_after_dpi_change({475, 750}, 120, 144, {380, 600}), (PhysicalSize{570, 900}));
  // Scaling alone would give 200 x 200, which is under the minimum at 192 DPI, so the result is
  // raised to 760 x 1200.
  EXPECT_EQ(inner_size_after_dpi_change({100, 100}, 96, 192, {380, 600}), (PhysicalSize{760, 1200}));
}

bool https_only(std::string_view address) { return address.starts_with("https://"); }

TEST(NavigationMayStart, TopFrameOnlyWhereTheRuleAllows) {
  // The rule refuses everything but https, so an accepted about, data or blob address in a sub
  // frame shows that those schemes pass there without the rule's consent. Sub frames are not free
  // of it, though: http and file are still refused. "ABOUT:srcdoc" shows that the scheme is
  // matched whatever its case.
  NavigationRule rule = https_only;
  struct Case {
    NavigationFrame frame;
    std::string_view address;
    bool starts;
  };
  const Case cases[] = {
      {NavigationFrame::top, "https://device.example/", true},
      {NavigationFrame::top, "http://device.example/", false},
      {NavigationFrame::top, "about:blank", false},
      {NavigationFrame::top, "about:srcdoc", false},
      {NavigationFrame::top, "data:text/html,<p>x", false},
      {NavigationFrame::top, "file:///C:/Windows/win.ini", false},
      {NavigationFrame::top, "javascript:alert(1)", false},
      {NavigationFrame::top, "", false},
      {NavigationFrame::sub, "https://player.example/embed", true},
      {NavigationFrame::sub, "about:blank", true},
      {NavigationFrame::sub, "ABOUT:srcdoc", true},
      {NavigationFrame::sub, "data:text/html,<p>x", true},
      {NavigationFrame::sub, "blob:https://device.example/1234", true},
      {NavigationFrame::sub, "http://player.example/embed", false},
      {NavigationFrame::sub, "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_may_start(rule, c.frame, c.address), c.starts) << c.address;
  }
}

TEST(NavigationMayStart, NoRuleAllowsEverything) {
  // A default-constructed rule is empty. The http address is one that the rule of the test above
  // refuses in the top frame.
  NavigationRule none;
  EXPECT_TRUE(navigation_may_start(none, NavigationFrame::top, "http://device.example/"));
}

constexpr std::string_view dev_pem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBszCCAVmgAwIBAgIUQ2VydGlmaWNhdGVPbmVGb3JUZXN0czAKBggqhkjOPQQD\n"
    "AjAUMRIwEAYDVQQDDAlsb2NhbGhvc3Q=\n"
    "-----END CERTIFICATE-----\n";

TEST(CertificateErrorAllowed, ExactlyTheTrustedCertificateOnItsHost) {
  const TrustedCertificate trusted{"https://localhost:48443", std::string(dev_pem)};
  // The same certificate with other line breaks, as another encoder writes it.
  const std::string same_other_lines =
      "-----BEGIN CERTIFICATE-----\r\n"
      "MIIBszCCAVmgAwIBAgIUQ2VydGlmaWNhdGVPbmVGb3JUZXN0czAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAlsb2NhbGhvc3Q=\r\n"
      "-----END CERTIFICATE-----\r\n";
  // Its first line of Base64 equals that of the trusted certificate and only the second differs,
  // so comparing just the beginning would wrongly accept it.
  const std::string other_certificate =
      "-----BEGIN CERTIFICATE-----\n"
      "MIIBszCCAVmgAwIBAgIUQ2VydGlmaWNhdGVPbmVGb3JUZXN0czAKBggqhkjOPQQD\n"
      "AjAUMRIwEAYDVQQDDAlldmlsLmhvc3Q=\n"
      "-----END CERTIFICATE-----\n";
  struct Case {
    std::string_view address;
    std::string_view pem;
    bool allowed;
  };
  const Case cases[] = {
      {"https://localhost:48443/", dev_pem, true},
      {"https://localhost:48443/app/page?x=1", same_other_lines, true},
      {"https://localhost:9999/", dev_pem, true},  // the host, whatever the port
      {"https://localhost:48443/", other_certificate, false},
      {"https://localhost.example/", dev_pem, false},
      {"https://127.0.0.1:48443/", dev_pem, false},
      {"https://evil.example/", dev_pem, false},
      {"http://localhost:48443/", dev_pem, false},
      {"https://localhost:48443/", "", false},
      {"https://localhost:48443/", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", false},
      {"not an address", dev_pem, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(certificate_error_allowed(trusted, c.address, c.pem), c.allowed) << c.address;
  }
}

TEST(CertificateErrorAllowed, NothingWithoutATrustedCertificate) {
  // A release build has no certificate: not even an empty PEM matches an empty one.
  const TrustedCertificate none{"https://localhost:48443", ""};
  EXPECT_FALSE(certificate_error_allowed(none, "https://localhost:48443/", dev_pem));
  EXPECT_FALSE(certificate_error_allowed(none, "https://localhost:48443/", ""));
  // Without an origin there is no host to trust, so even the matching certificate is refused.
  const TrustedCertificate no_origin{"", std::string(dev_pem)};
  EXPECT_FALSE(certificate_error_allowed(no_origin, "https://localhost:48443/", dev_pem));
}

TEST(PageLoadTracker, StartAndEndOfEachAllowedNavigation) {
  PageLoadTracker tracker;
  // The first argument identifies the navigation and the second says whether it was allowed to
  // start. Repeated calls with one number belong to the same navigation.
  EXPECT_EQ(tracker.starting(1, true), PageLoadEvent::started);
  EXPECT_EQ(tracker.starting(1, true), std::nullopt);  // a redirect of the same navigation
  EXPECT_EQ(tracker.completed(1), PageLoadEvent::finished);
  // The first completion ends the navigation, so a second one finds nothing to report.
  EXPECT_EQ(tracker.completed(1), std::nullopt);
  // A cancelled navigation reports nothing, also when it ends.
  EXPECT_EQ(tracker.starting(2, false), std::nullopt);
  EXPECT_EQ(tracker.completed(2), std::nullopt);
  // A started page load whose redirect is refused still ends.
  EXPECT_EQ(tracker.starting(3, true), PageLoadEvent::started);
  // The refusal reports nothing itself but must not forget the navigation: whoever received
  // "started" still needs the matching "finished".
  EXPECT_EQ(tracker.starting(3, false), std::nullopt);
  EXPECT_EQ(tracker.completed(3), PageLoadEvent::finished);
  // Never seen starting.
  EXPECT_EQ(tracker.completed(9), std::nullopt);
}

// Navigation 5 starts while 4 is still open, and neither replaces the other. A tracker that
// remembered only the latest number would lose the end of 4.
TEST(PageLoadTracker, OverlappingNavigationsEachReportOnce) {
  PageLoadTracker tracker;
  EXPECT_EQ(tracker.starting(4, true), PageLoadEvent::started);
  EXPECT_EQ(tracker.starting(5, true), PageLoadEvent::started);
  EXPECT_EQ(tracker.completed(4), PageLoadEvent::finished);
  EXPECT_EQ(tracker.completed(5), PageLoadEvent::finished);
}

// A top-level navigation that completed without success, by its WebView2 error status.
TEST(LoadFailureOfWebErrorStatus, OnlyFetchFailuresShowThePage) {
  const struct {
    int status;
    LoadFailure expected;
  } cases[] = {
      {0, LoadFailure::interrupted},   // unknown
      {1, LoadFailure::failed},        // certificate common name is incorrect
      {5, LoadFailure::failed},        // certificate is invalid
      {6, LoadFailure::failed},        // server unreachable
      {7, LoadFailure::failed},        // timeout
      {9, LoadFailure::failed},        // connection aborted
      {11, LoadFailure::failed},       // disconnected
      {12, LoadFailure::failed},       // cannot connect
      {13, LoadFailure::failed},       // host name not resolved
      {14, LoadFailure::cancelled},    // operation canceled
      {15, LoadFailure::failed},       // redirect failed
      {18, LoadFailure::failed},       // valid proxy authentication required
      {19, LoadFailure::interrupted},  // a status this build does not know
      {-1, LoadFailure::interrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(load_failure_of_web_error_status(c.status), c.expected);
    EXPECT_EQ(shows_load_failure_page(load_failure_of_web_error_status(c.status)), c.expected == LoadFailure::failed);
  }
}

}  // namespace
}  // namespace velmo::framework
