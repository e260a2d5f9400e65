#include "lib/built_in_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/access_check.h"
#include "lib/command_bridge.h"
#include "support/url/url.h"
#include "velmo/build_settings.h"

namespace velmo::lib {
namespace {

using framework::AccessDecision;
using framework::AppConfig;
using framework::Caller;
using framework::CallerOrigin;

// Three tests run their full set of cases for each of these names, so a command granted more
// widely or more narrowly than the others fails there.
const std::vector<std::string> kProductCommands = {"call_sound_start", "call_sound_stop", "desktop_sign_in",
                                                   "desktop_cancel_sign_in", "share_meeting_notes"};

class AccessCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_built_in_config();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    config_ = std::move(loaded).value();
    config_.commands = product_commands().names();  // as the application's builder sets them
    auto origin = url::parse(build_settings::device_app_origin);
    ASSERT_TRUE(origin.has_value());
    host_ = origin->hostname();
    port_ = origin->port();
  }

  // The device-app origin with another host or port, keeping everything else.
  [[nodiscard]] std::string origin_with(std::string_view scheme, const std::string& host,
                                        const std::string& port) const {
    return std::string(scheme) + "://" + host + (port.empty() ? "" : ":" + port);
  }
  // Yields a port that differs from the configured one: 8443 when the origin names none, otherwise
  // the next number, so 8443 becomes 8444.
  [[nodiscard]] std::string other_port() const { return port_.empty() ? "8443" : std::to_string(std::stoi(port_) + 1); }

  AppConfig config_;
  std::string host_;
  std::string port_;
};

TEST_F(AccessCheck, ProductCommandsOnlyFromTheDeviceAppOriginInTheMainWindow) {
  const std::string device_app = origin_with("https", host_, port_);
  struct Case {
    std::string caller;
    std::string window;
    AccessDecision expected;
  };
  // The first three rows show that path, query and fragment play no part in the decision. The
  // later rows mostly change one thing each: window label, letter case of the label, scheme, port
  // or host. In the row with `@`, everything before that sign is user information by URL syntax,
  // so the host is what follows it. Two further rows carry the device-app address only inside the
  // query or path of another host.
  const std::vector<Case> cases = {
      {device_app, "main", AccessDecision::allowed},
      {device_app + "/", "main", AccessDecision::allowed},
      {device_app + "/app/meeting?id=7#notes", "main", AccessDecision::allowed},
      {device_app, "other", AccessDecision::denied},
      {device_app, "Main", AccessDecision::denied},
      {origin_with("http", host_, port_), "main", AccessDecision::denied},
      {origin_with("https", host_, other_port()), "main", AccessDecision::denied},
      {origin_with("https", host_ + ".evil.example", port_), "main", AccessDecision::denied},
      {origin_with("https", "evil" + host_, port_), "main", AccessDecision::denied},
      {origin_with("https", "sub." + host_, port_), "main", AccessDecision::denied},
      {origin_with("https", host_ + (port_.empty() ? "" : ":" + port_) + "@evil.example", ""), "main",
       AccessDecision::denied},
      {"https://evil.example/?" + device_app, "main", AccessDecision::denied},
      {"https://evil.example/" + device_app, "main", AccessDecision::denied},
      {"not a url", "main", AccessDecision::denied},
      {"", "main", AccessDecision::denied},
  };
  for (const auto& command : kProductCommands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + " from " + c.caller + " in " + c.window);
      // A single origin is passed here; the next test passes the frame and its top-level page
      // separately.
      EXPECT_EQ(check_access(config_, command, c.window, CallerOrigin::frame(c.caller)), c.expected);
    }
  }
}

TEST_F(AccessCheck, TheFrameAndTheTopLevelPageMustBothBeGranted) {
  const std::string device_app = origin_with("https", host_, port_);
  const std::string foreign = "https://evil.example";
  const auto frame = [](const std::string& address) { return CallerOrigin::frame(address); };
  struct Case {
    std::string name;
    Caller caller;
    AccessDecision expected;
  };
  // In each pair the first origin is the frame and the second the page around it. A foreign origin
  // on either side is enough for a denial, while the local context counts as granted on both.
  // `null` is how browsers write an origin that has no address.
  const std::vector<Case> cases = {
      {"the device app's own page", {frame(device_app), frame(device_app + "/app")}, AccessDecision::allowed},
      {"a device-app frame in a device-app page", {frame(device_app), frame(device_app)}, AccessDecision::allowed},
      {"a device-app frame in a foreign page", {frame(device_app), frame(foreign)}, AccessDecision::denied},
      {"a foreign frame in a device-app page", {frame(foreign), frame(device_app)}, AccessDecision::denied},
      {"a device-app frame in a page with no origin", {frame(device_app), frame("null")}, AccessDecision::denied},
      {"a device-app frame in one of the application's own pages",
       {frame(device_app), CallerOrigin::local_context()},
       AccessDecision::allowed},
      {"the local context", {CallerOrigin::local_context(), CallerOrigin::local_context()}, AccessDecision::allowed},
  };
  for (const auto& command : kProductCommands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + ": " + c.name);
      EXPECT_EQ(check_access(config_, command, "main", c.caller), c.expected);
    }
  }
}

TEST_F(AccessCheck, LocalContextIsGrantedOnlyInTheMainWindow) {
  for (const auto& command : kProductCommands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(check_access(config_, command, "main", CallerOrigin::local_context()), AccessDecision::allowed);
    // The local context does not override the window rule: the same caller is refused as soon as
    // the window label differs.
    EXPECT_EQ(check_access(config_, command, "other", CallerOrigin::local_context()), AccessDecision::denied);
  }
}

TEST_F(AccessCheck, FrameworkCommandsAreNeverGrantedAndUnknownNamesAreNotAccessQuestions) {
  const auto device_app = CallerOrigin::frame(origin_with("https", host_, port_));
  // These names are recognised but granted to nobody, so the answer is `denied` even for the local
  // context and for the origin that may run the product commands.
  for (const char* command :
       {"plugin:window|close", "plugin:webview|print", "plugin:event|listen", "plugin:menu|new", "plugin:tray|set_icon",
        "plugin:path|resolve_directory", "plugin:updater|check", "plugin:app|version", "plugin:resources|close"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(check_access(config_, command, "main", device_app), AccessDecision::denied);
    EXPECT_EQ(check_access(config_, command, "main", CallerOrigin::local_context()), AccessDecision::denied);
  }
  // Names are matched exactly: another letter case, a trailing space, an empty name or a plugin
  // name without its command part is not found at all. The answer then is `unknown_command` and
  // not `denied`.
  for (const char* command : {"Call_Sound_Start", "CALL_SOUND_STOP", "call_sound_start ", "nothing", "",
                              "plugin:nothing|here", "plugin:window"}) {
    SCOPED_TRACE(command);
    // Asked from an origin and window that are granted the product commands, so the result can
    // only come from the name.
    EXPECT_EQ(check_access(config_, command, "main", device_app), AccessDecision::unknown_command);
  }
}

TEST(AppConfig, BuiltInConfigurationCarriesTheIdentityAndUpdaterSection) {
  const auto config = load_built_in_config();
  // Has to be a fatal check, because the lines below dereference `config`, which is undefined when
  // it holds an error.
  ASSERT_TRUE(config.has_value()) << config.error();
  // Name, version and build label are literals, so changing them in the configuration means
  // changing them here too. The identifier, download host and public key are compared with the
  // build settings and follow those.
  EXPECT_EQ(config->product_name, "Velmo");
  EXPECT_EQ(config->version, "0.1.2");
  EXPECT_EQ(config->build_label, "27");
  EXPECT_EQ(config->identifier, build_settings::app_identifier);
  EXPECT_EQ(config->package_name, "velmo-desktop");
  EXPECT_EQ(config->package_description,
            "Velmo for Windows: the device app in a window of its own, hearing your call without a picker (ADR 0146)");
  EXPECT_TRUE(config->with_global_api);
  // Fatal as well, since the endpoint at index 0 is read further down.
  ASSERT_EQ(config->updater.endpoints.size(), 1U);
#ifdef _WIN32
  // Only the platform part of the manifest path differs between the builds; the host in front of
  // it comes from the build settings.
  constexpr const char* kManifestPath = "/download/windows/latest.json";
#else
  constexpr const char* kManifestPath = "/download/linux/latest.json";
#endif
  EXPECT_EQ(config->updater.endpoints[0], "https://" + std::string(build_settings::download_host) + kManifestPath);
  EXPECT_EQ(config->updater.pubkey, build_settings::updater_pubkey);
  EXPECT_TRUE(config->updater.require_signed_version);
  EXPECT_EQ(config->updater.install_mode, "passive");
  EXPECT_EQ(config->updater.user_agent_product, "Velmo");
  EXPECT_EQ(config->updater.installer_file_prefix, "velmo-installer-");
}

TEST(AppConfig, BuiltInConfigurationNamesThePageApiAndTheTrustedCertificate) {
  const auto config = load_built_in_config();
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->javascript_global, "velmoDesktop");
  EXPECT_EQ(config->command_scheme, "velmo-ipc");
  EXPECT_EQ(config->trusted_certificate.origin, build_settings::device_app_origin);
  EXPECT_EQ(config->trusted_certificate.pem, build_settings::dev_trusted_cert_pem);
  EXPECT_EQ(config->share_sheet.untitled_file_name, "Meeting notes");
  EXPECT_EQ(config->share_sheet.save_failed, "The notes could not be saved");
}

}  // namespace
}  // namespace velmo::lib
