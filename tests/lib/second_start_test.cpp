#include "lib/second_start.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/device_app.h"
#include "lib/fake_app.h"
#include "lib/load_failure_page.h"
#include "lib/main_window.h"
#include "lib/setup.h"

namespace velmo::lib {
namespace {

// Must be a link that the device app accepts, since target_of dereferences the result unchecked.
const std::string link = "velmo-desktop://join?session=0b7e4f7c-3c41-4c8e-9f55-2a4d1c6b7e10";

// For valid links only: there is no check for an empty target before the dereference.
std::string target_of(const std::string& deep_link) { return device_app_link_target(deep_link)->href(); }

// The address with its scheme and host (everything before the path) in upper case.
std::string with_upper_case_origin(std::string address) {
  const auto path = address.find('/', address.find("://") + 3);
  for (std::size_t i = 0; i < path && i < address.size(); ++i) {
    if (address[i] >= 'a' && address[i] <= 'z') address[i] = static_cast<char>(address[i] - 'a' + 'A');
  }
  return address;
}

TEST(SecondStart, NavigatesOnlyWhenTheTargetDiffersThenShowsAndFocuses) {
  const std::string target = target_of(link);
  const struct {
    const char* name;
    std::optional<std::string> current;
    std::vector<std::string> arguments;
    std::vector<std::string> requests;
  } cases[] = {
      {"no argument",
       device_app_address().href(),
       {"/usr/bin/velmo-desktop"},
       {"retry_failed_load", "show", "set_focus"}},
      {"target already shown", target, {"velmo-desktop", link}, {"show", "set_focus", "show", "set_focus"}},
      // Both sides normalised: the scheme and host in upper case name the same address.
      {"target shown in another spelling",
       with_upper_case_origin(target),
       {"velmo-desktop", link},
       {"show", "set_focus", "show", "set_focus"}},
      {"other page shown",
       device_app_address().href(),
       {"velmo-desktop", link},
       {"navigate " + target, "show", "set_focus", "show", "set_focus"}},
      {"current address unreadable",
       std::nullopt,
       {"velmo-desktop", link},
       {"navigate " + target, "show", "set_focus", "show", "set_focus"}},
      {"current address unparsable",
       "not a url",
       {"velmo-desktop", link},
       {"navigate " + target, "show", "set_focus", "show", "set_focus"}},
      {"not a deep link",
       device_app_address().href(),
       {"velmo-desktop", "velmo-desktop://join?room=1"},
       {"retry_failed_load", "show", "set_focus"}},
      {"only the first argument counts",
       device_app_address().href(),
       {"velmo-desktop", "--x", link},
       {"retry_failed_load", "show", "set_focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeApp app;
    auto window = app.add_window("main");
    window->current_url = c.current;
    on_second_start(app.handle(), c.arguments, "/tmp");
    EXPECT_EQ(window->requests, c.requests);
  }
}

// The same list as for another page shown when requests succeed: a refused navigation does not
// stop show and focus. The fake logs a request before refusing it, which makes this visible.
TEST(SecondStart, FailedRequestsAreIgnoredAndFocusStillAsked) {
  testing::FakeApp app;
  auto window = app.add_window("main");
  window->current_url = device_app_address().href();
  window->requests_fail = true;
  on_second_start(app.handle(), {"velmo-desktop", link}, "");
  EXPECT_EQ(window->requests,
            (std::vector<std::string>{"navigate " + target_of(link), "show", "set_focus", "show", "set_focus"}));
}

// A window with another label does not take the place of "main", and a second start does not
// create the missing one.
TEST(SecondStart, WithoutAWindowNothingHappens) {
  testing::FakeApp app;
  auto other = app.add_window("other");
  on_second_start(app.handle(), {"velmo-desktop", link}, "");
  EXPECT_TRUE(other->requests.empty());
  EXPECT_TRUE(app.backend->created.empty());
}

// The default address is the answer to whatever is not a usable link in second place. The empty
// command line lacks even the program name, so the length has to be checked before the argument is
// read.
TEST(StartAddress, DeviceAppAddressUnlessTheFirstArgumentIsADeepLink) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {"no arguments", {"velmo-desktop"}, device_app_address().href()},
      {"empty command line", {}, device_app_address().href()},
      {"session link", {"velmo-desktop", link}, target_of(link)},
      {"unknown key",
       {"velmo-desktop", "velmo-desktop://join?room=0b7e4f7c-3c41-4c8e-9f55-2a4d1c6b7e10"},
       device_app_address().href()},
      {"not valid UTF-8", {"velmo-desktop", "velmo-desktop://join?session=\xff"}, device_app_address().href()},
      {"link as second argument", {"velmo-desktop", "x", link}, device_app_address().href()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start_address(c.arguments).href(), c.expected);
  }
}

TEST(MainWindow, OptionsAndShowingIt) {
  const std::string address = device_app_address().href();
  auto options = main_window_options(address, "Velmo 0.1.2 (build 27)");
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.title, "Velmo 0.1.2 (build 27)");
  EXPECT_EQ(options.inner_size.width, 1180);
  EXPECT_EQ(options.inner_size.height, 820);
  EXPECT_EQ(options.min_inner_size.width, 380);
  EXPECT_EQ(options.min_inner_size.height, 600);
  EXPECT_EQ(options.initialization_script,
            "window.__VELMO_DESKTOP_SIGN_IN__ = true;window.__VELMO_DESKTOP_SHARE__ = true;");
  ASSERT_TRUE(options.navigation_rule);
  EXPECT_TRUE(options.navigation_rule("https://elsewhere.example/page"));
  EXPECT_FALSE(options.navigation_rule("http" + address.substr(address.find(':'))));
  ASSERT_TRUE(options.load_failure_page);
  EXPECT_EQ(options.load_failure_page(address), load_failure_page(address));

  testing::FakeApp app;
  show_main_window(app.handle());  // no window: nothing, and nothing created
  EXPECT_TRUE(app.backend->created.empty());
  ASSERT_TRUE(create_main_window(app.handle(), address, "title"));
  show_main_window(app.handle());
  EXPECT_EQ(app.backend->windows.at("main")->requests, (std::vector<std::string>{"show", "set_focus"}));
}

// The window's own page for a device-app address that failed to load, and none for others.
TEST(LoadFailurePage, OnlyForTheDeviceAppOriginWithTheAddressAsItsLink) {
  // The device-app origin without the path's "/".
  const std::string origin = device_app_address().href().substr(0, device_app_address().href().size() - 1);
  const struct {
    std::string address;
    std::optional<std::string> link;  // the href of "Try again"; nullopt: no page
  } cases[] = {
      {origin + "/", origin + "/"},
      {with_upper_case_origin(origin + "/app?session=1"), origin + "/app?session=1"},
      // The query's '&' and the percent-encoded '<' stay text inside the attribute.
      {origin + "/?a=1&b=<x>", origin + "/?a=1&amp;b=%3Cx%3E"},
      {origin + "/\"onclick=\"x", origin + "/%22onclick=%22x"},
      {"http" + origin.substr(origin.find(':')) + "/", std::nullopt},
      {"https://elsewhere.example/", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto page = load_failure_page(c.address);
    ASSERT_EQ(page.has_value(), c.link.has_value());
    if (!page) continue;
    EXPECT_NE(page->find("<h1>Velmo</h1>"), std::string::npos);
    EXPECT_NE(page->find("Velmo can't reach the device app"), std::string::npos);
    EXPECT_NE(page->find("<a role=\"button\" href=\"" + *c.link + "\">Try again</a>"), std::string::npos) << *page;
    EXPECT_EQ(page->find("<script"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmo::lib
