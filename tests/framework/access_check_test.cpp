// The access check with the callers a request names: origins as values, each granted by a
// remote pattern on the same origin only.
#include "framework/access_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/url/origin.h"

namespace velmo::framework {
namespace {

Capability capability(std::string command, std::vector<std::string> remote_urls) {
  Capability granted;
  granted.identifier = command + "-capability";
  granted.windows = {"main"};
  granted.remote_urls = std::move(remote_urls);
  granted.commands = {std::move(command)};
  return granted;
}

class AccessCheckOfOrigins : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.commands = {"root", "admin", "local_file", "own_scheme", "idna", "loopback"};
    config_.capabilities = {
        capability("root", {"https://app.example/*"}),
        capability("admin", {"https://app.example/admin/*"}),
        capability("local_file", {"file:///*"}),
        capability("own_scheme", {"velmo://localhost/*", "velmo://localhost*"}),
        capability("idna", {"https://bücher.example:8443/*"}),
        capability("loopback", {"http://[::1]:8080/*"}),
    };
  }

  [[nodiscard]] AccessDecision from_header(const std::string& command, std::string_view origin) const {
    const auto caller = CallerOrigin::frame(url::Origin::from_header(origin));
    return check_access(config_, command, "main", Caller{caller, caller});
  }

  AppConfig config_;
};

TEST_F(AccessCheckOfOrigins, AnOriginIsGrantedByThePatternsAtItsRoot) {
  const struct {
    const char* command;
    const char* origin;
    AccessDecision expected;
  } cases[] = {
      {"root", "https://app.example", AccessDecision::allowed},
      // An origin alone stands for its root address, which a pattern below it does not cover.
      {"admin", "https://app.example", AccessDecision::denied},
      {"root", "https://app.example:8443", AccessDecision::denied},
      {"root", "http://app.example", AccessDecision::denied},
      {"root", "https://sub.app.example", AccessDecision::denied},
      {"root", "https://app.example.evil", AccessDecision::denied},
      // Not exactly an origin's serialisation: opaque, and an opaque origin is granted nothing.
      {"root", "https://app.example:443", AccessDecision::denied},
      {"root", "https://APP.example", AccessDecision::denied},
      {"root", "https://app.example/", AccessDecision::denied},
      {"root", "null", AccessDecision::denied},
      {"root", "", AccessDecision::denied},
      {"idna", "https://xn--bcher-kva.example:8443", AccessDecision::allowed},
      {"idna", "https://bücher.example:8443", AccessDecision::denied},
      {"loopback", "http://[::1]:8080", AccessDecision::allowed},
      {"loopback", "http://[0:0::1]:8080", AccessDecision::denied},
      {"loopback", "http://[::2]:8080", AccessDecision::denied},
      // No request of a file: page or of a custom scheme names a tuple origin.
      {"local_file", "null", AccessDecision::denied},
      {"own_scheme", "null", AccessDecision::denied},
      {"own_scheme", "velmo://localhost", AccessDecision::denied},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.command) + " from " + test.origin);
    EXPECT_EQ(from_header(test.command, test.origin), test.expected);
  }
}

TEST_F(AccessCheckOfOrigins, AddressesOnAnOpaqueOriginAreNeverGranted) {
  // Every file: address and every address of a custom scheme has an opaque origin, which
  // is the same origin as none: a pattern on one grants no frame, however its address reads.
  const struct {
    const char* command;
    const char* address;
  } cases[] = {
      {"local_file", "file:///home/user/page.html"},
      {"local_file", "file:///"},
      {"own_scheme", "velmo://localhost/app"},
      {"own_scheme", "velmo://localhost"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.command) + " from " + test.address);
    EXPECT_EQ(check_access(config_, test.command, "main", CallerOrigin::frame(std::string_view(test.address))),
              AccessDecision::denied);
  }
  // The same check grants an address on a tuple origin below its pattern.
  EXPECT_EQ(
      check_access(config_, "admin", "main", CallerOrigin::frame(std::string_view("https://app.example/admin/x"))),
      AccessDecision::allowed);
}

TEST_F(AccessCheckOfOrigins, AnOriginGrantedInItsFrameIsRefusedInAPageOfAnother) {
  const auto app = CallerOrigin::frame(url::Origin::from_header("https://app.example"));
  const auto other = CallerOrigin::frame(url::Origin::from_header("https://other.example"));
  const auto no_page = CallerOrigin::frame(url::Origin());
  EXPECT_EQ(check_access(config_, "root", "main", Caller{app, app}), AccessDecision::allowed);
  EXPECT_EQ(check_access(config_, "root", "main", Caller{app, other}), AccessDecision::denied);
  EXPECT_EQ(check_access(config_, "root", "main", Caller{other, app}), AccessDecision::denied);
  EXPECT_EQ(check_access(config_, "root", "main", Caller{app, no_page}), AccessDecision::denied);
  EXPECT_EQ(check_access(config_, "root", "other", Caller{app, app}), AccessDecision::denied);
}

}  // namespace
}  // namespace velmo::framework
