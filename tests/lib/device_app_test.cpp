/*
 * Checks three decisions about addresses: what the device app's own address is, which
 * velmo-desktop links turn into that address with a query, and which addresses a window may go to.
 * The link test builds its expected results from device_app_address(), so the first test pins the
 * base the second one relies on. The tests keep no state between them and can run in any order.
 * Table entries run under SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "lib/device_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmo/build_settings.h"

namespace velmo::lib {
namespace {

// 36 characters in groups of 8-4-4-4-12. The malformed links below cut one character off or add
// one to get 35 and 37, so the length has to stay 36.
constexpr const char* kUuid = "3f2b8c1e-9a4d-4e7b-b1c2-0d9e8f7a6b5c";

TEST(DeviceAppAddress, IsTheOriginWithTheRootPath) {
  // The origin setting must come without a trailing slash. The address serialises with its root
  // path, so a slash in the setting would make this expect two.
  EXPECT_EQ(device_app_address().href(), std::string(build_settings::device_app_origin) + "/");
  EXPECT_EQ(device_app_address().pathname(), "/");
  EXPECT_EQ(device_app_address().search(), "");
  EXPECT_EQ(device_app_address().hash(), "");
}

TEST(DeviceAppLinkTarget, ValidLinksMapToTheDeviceAppAddressWithTheirQuery) {
  const std::string base = device_app_address().href();
  const std::vector<std::string> queries = {
      std::string("session=") + kUuid, std::string("coach=") + kUuid, std::string("booking=") + kUuid,
      "session=3F2B8C1E-9A4D-4E7B-B1C2-0D9E8F7A6B5C", "booking=00000000-0000-0000-0000-000000000000"};
  for (const auto& query : queries) {
    SCOPED_TRACE(query);
    const auto target = device_app_link_target("velmo-desktop://join?" + query);
    ASSERT_TRUE(target.has_value());
    // The query is carried over as written: hex digits in upper case are accepted and stay in
    // upper case.
    EXPECT_EQ(target->href(), base + "?" + query);
  }
}

TEST(DeviceAppLinkTarget, MalformedLinksHaveNoTarget) {
  const std::string uuid = kUuid;
  // Several values keep the full 36 characters so that their length cannot be the reason for the
  // refusal: the one without dashes is 32 digits plus four zeros, and the one with a space is that
  // space plus 35 characters.
  const std::vector<std::string> links = {
      "velmo-desktop://join/?session=" + uuid,                               // slash before "?"
      "VELMO-DESKTOP://join?session=" + uuid,                                // scheme in upper case
      "velmo-desktop://JOIN?session=" + uuid,                                // "join" in upper case
      "velmo-desktop://join?room=" + uuid,                                   // unknown key
      "velmo-desktop://join?Session=" + uuid,                                // key in another case
      "velmo-desktop://join?session=" + uuid.substr(1),                      // 35 characters
      "velmo-desktop://join?session=" + uuid + "a",                          // 37 characters
      "velmo-desktop://join?session=3f2b8c1e9a4d4e7bb1c20d9e8f7a6b5c0000",   // no dashes
      "velmo-desktop://join?session=3f2b8c1e9-a4d-4e7b-b1c2-0d9e8f7a6b5c",   // dash misplaced
      "velmo-desktop://join?session=3f2b8c1g-9a4d-4e7b-b1c2-0d9e8f7a6b5c",   // not hex
      "velmo-desktop://join?session=" + uuid + "&coach=" + uuid,             // second pair
      "velmo-desktop://join?session=" + uuid + "#top",                       // fragment
      "velmo-desktop://join?session=%33f2b8c1e-9a4d-4e7b-b1c2-0d9e8f7a6b5",  // percent-escape
      "velmo-desktop://join?session= " + uuid.substr(1),                     // space
      "velmo-desktop://join?session" + uuid,                                 // no "="
      "velmo-desktop://join",                                                // no "?"
      "velmo-desktop://joins?session=" + uuid,                               // "?" not at offset 20
      "https://join?session=" + uuid,                                        // other scheme
      "",
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(device_app_link_target(link).has_value());
  }
}

TEST(NavigationRule, OnlyHttpsAddressesAreAllowed) {
  struct Case {
    const char* target;
    bool allowed;
  };
  for (const Case c :
       {Case{"https://localhost:48443/app", true}, Case{"HTTPS://example.org/", true},
        Case{"https://other.example/path?q#f", true}, Case{"http://localhost:48443/", false},
        Case{"file:///etc/passwd", false}, Case{"data:text/html,hi", false}, Case{"about:blank", false},
        Case{"blob:https://localhost:48443/1", false}, Case{"velmo-desktop://join?session=x", false},
        Case{"javascript:alert(1)", false}, Case{"https://", false}, Case{"not a url", false}, Case{"", false}}) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(navigation_allowed(c.target), c.allowed);
  }
}

}  // namespace
}  // namespace velmo::lib
