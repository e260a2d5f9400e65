// The decisions both backends' windows take from the window core: the address kept until
// the webview can load, the load-failure page's life (shown, its own load, retries, the
// page that takes its place), and the way back from a denied document.
#include "framework/window_core.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::framework {
namespace {

constexpr std::string_view kApp = "https://app.test/";

WebviewWindowOptions options_with_rule() {
  WebviewWindowOptions options;
  options.label = "main";
  options.url = std::string(kApp);
  options.navigation_rule = [](std::string_view address) { return address.starts_with(kApp); };
  options.load_failure_page = [](std::string_view address) -> std::optional<std::string> {
    if (!address.starts_with(kApp)) return std::nullopt;
    return "<p>offline</p>";
  };
  return options;
}

TEST(WindowCore, TheAddressWaitsUntilTheWebviewCanLoad) {
  auto options = options_with_rule();
  WindowCore core(options, 7);
  EXPECT_EQ(core.label(), "main");
  EXPECT_EQ(core.webview_id(), 7U);
  EXPECT_FALSE(core.loading());
  EXPECT_EQ(core.pending_address(), kApp);

  EXPECT_FALSE(core.navigate("https://app.test/later")) << "kept for the first load";
  EXPECT_EQ(core.pending_address(), "https://app.test/later");
  EXPECT_EQ(core.start_loading(), "https://app.test/later");
  EXPECT_TRUE(core.loading());
  EXPECT_TRUE(core.pending_address().empty());
  EXPECT_TRUE(core.navigate("https://app.test/now")) << "loaded at once from here on";
}

TEST(WindowCore, TheLoadFailurePageShowsOnlyForFetchFailuresOfAddressesItHasAPageFor) {
  const struct {
    std::string_view address;
    LoadFailure failure;
    bool shown;
  } cases[] = {
      {"https://app.test/a", LoadFailure::failed, true},
      {"https://app.test/a", LoadFailure::cancelled, false},
      {"https://app.test/a", LoadFailure::interrupted, false},
      {"https://elsewhere.test/", LoadFailure::failed, false},
  };
  for (const auto& c : cases) {
    auto options = options_with_rule();
    WindowCore core(options, 1);
    (void)core.start_loading();
    EXPECT_EQ(core.failure_page(c.address, c.failure).has_value(), c.shown) << c.address;
    EXPECT_EQ(core.failed_address(), c.shown ? c.address : "") << c.address;
    EXPECT_EQ(core.retry_address().has_value(), c.shown) << c.address;
  }
  WebviewWindowOptions without_page;
  WindowCore plain(without_page, 2);
  EXPECT_FALSE(plain.failure_page(kApp, LoadFailure::failed).has_value());
}

TEST(WindowCore, TheFailurePageLoadsOnceIsRetriedAndEndsWhenAPageTakesItsPlace) {
  auto options = options_with_rule();
  WindowCore core(options, 1);
  (void)core.start_loading();
  ASSERT_TRUE(core.failure_page("https://app.test/a", LoadFailure::failed).has_value());
  EXPECT_TRUE(core.take_failure_page_load()) << "the page's own document";
  EXPECT_FALSE(core.take_failure_page_load()) << "only once";
  EXPECT_EQ(core.retry_address(), "https://app.test/a");

  EXPECT_TRUE(core.end_failure()) << "a page took its place: retrying stops";
  EXPECT_FALSE(core.end_failure());
  EXPECT_FALSE(core.retry_address().has_value());
}

TEST(WindowCore, APageThatCannotBeShownLeavesTheEarlierFailureAsItWas) {
  auto options = options_with_rule();
  WindowCore core(options, 1);
  (void)core.start_loading();
  ASSERT_TRUE(core.failure_page("https://app.test/a", LoadFailure::failed).has_value());
  (void)core.take_failure_page_load();
  // The retry fails again, and this time the page cannot be shown.
  ASSERT_TRUE(core.failure_page("https://app.test/a", LoadFailure::failed).has_value());
  core.failure_page_not_shown();
  EXPECT_FALSE(core.take_failure_page_load());
  EXPECT_EQ(core.failed_address(), "https://app.test/a") << "still retried";

  auto fresh_options = options_with_rule();
  WindowCore fresh(fresh_options, 2);
  ASSERT_TRUE(fresh.failure_page("https://app.test/b", LoadFailure::failed).has_value());
  fresh.failure_page_not_shown();
  EXPECT_TRUE(fresh.failed_address().empty());
}

TEST(WindowCore, ACommitSetsTheTopOriginAndADeniedDocumentGoesBackToTheLastAllowedAddress) {
  auto options = options_with_rule();
  WindowCore core(options, 1);
  EXPECT_EQ(core.top_origin().serialize(), "null");
  EXPECT_FALSE(core.committed("about:blank").has_value()) << "nothing allowed yet to go back to";
  EXPECT_EQ(core.top_origin().serialize(), "null");

  EXPECT_FALSE(core.committed("https://app.test/page").has_value());
  EXPECT_EQ(core.top_origin().serialize(), "https://app.test");
  EXPECT_EQ(core.committed("about:srcdoc"), "https://app.test/page");

  WebviewWindowOptions without_rule;
  WindowCore open(without_rule, 2);
  EXPECT_FALSE(open.committed("about:blank").has_value()) << "no rule denies anything";
  EXPECT_TRUE(open.allows("https://anywhere.test/"));
}

}  // namespace
}  // namespace velmo::framework
