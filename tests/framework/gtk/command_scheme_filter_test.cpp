// The command-scheme filter: which frame addresses its rules let through (the expressions
// read as WebKit reads them, anchored regular expressions), and compiling it with WebKit's
// own store, including a folder where nothing can be stored.
#include "framework/gtk/command_scheme_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/access_check.h"
#include "support/folder.h"

namespace velmo::framework::gtk {
namespace {

bool expression_matches(const std::string& expression, const std::string& address) {
  return g_regex_match_simple(expression.c_str(), address.c_str(), G_REGEX_CASELESS, G_REGEX_MATCH_DEFAULT);
}

TEST(CommandSchemeFilter, AFrameAddressPassesOnlyOnThePatternsOriginAndPath) {
  struct Case {
    const char* pattern;
    const char* address;
    bool passes;
  };
  const Case cases[] = {
      {"https://app.velmo.example/*", "https://app.velmo.example/", true},
      {"https://app.velmo.example/*", "https://app.velmo.example/meeting?id=4#now", true},
      {"https://app.velmo.example/*", "https://appxvelmo.example/", false},
      {"https://app.velmo.example/*", "https://app.velmo.example.other.test/", false},
      {"https://app.velmo.example/*", "https://app.velmo.example@other.test/", false},
      {"https://app.velmo.example/*", "https://app.velmo.example:8443/", false},
      {"https://app.velmo.example/*", "http://app.velmo.example/", false},
      {"https://app.velmo.example/*", "blob:https://app.velmo.example/5f0c", false},
      {"https://app.velmo.example/*", "about:blank", false},
      {"https://localhost:48443/*", "https://localhost:48443/inner", true},
      {"https://localhost:48443/*", "https://localhost:4844/", false},
      {"https://APP.Velmo.example:443/*", "https://app.velmo.example/", true},
      {"https://app.velmo.example/app/*", "https://app.velmo.example/app/notes", true},
      {"https://app.velmo.example/app/*", "https://app.velmo.example/apps", false},
      {"https://[::1]:8443/*", "https://[::1]:8443/", true},
      {"https://[::1]:8443/*", "https://[::11]:8443/", false},
      {"https://app.velmo.example/a+b(c)$/*", "https://app.velmo.example/a+b(c)$/x", true},
      {"https://app.velmo.example/a+b(c)$/*", "https://app.velmo.example/aab(c)$/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.address);
    const std::string expression = frame_address_expression(c.pattern);
    ASSERT_FALSE(expression.empty());
    EXPECT_EQ(expression_matches(expression, c.address), c.passes);
  }
  // Patterns the access check never matches give no expression, so they let nothing through.
  for (const char* pattern : {"", "https://app.velmo.example/", "*", "not an address*", "data:text/plain,x*"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(frame_address_expression(pattern), "");
  }
}

AppConfig config_with_patterns(std::vector<std::string> patterns) {
  AppConfig config;
  config.command_scheme = "example-ipc";
  config.capabilities.push_back(Capability{"calls", {"main"}, false, std::move(patterns), {"call"}});
  config.capabilities.push_back(Capability{"more", {"main"}, false, {"https://app.velmo.example/*"}, {"other"}});
  return config;
}

TEST(CommandSchemeFilter, RulesBlockTheSchemeUnlessTheFrameIsOnAPatternsAddress) {
  const auto rules = nlohmann::json::parse(command_scheme_filter_rules(
      config_with_patterns({"https://app.velmo.example/*", "https://localhost:48443/*", "https://no-star/"})));
  const nlohmann::json trigger = {
      {"url-filter", "^example-ipc:"},
      {"unless-frame-url", {"^https://app\\.velmo\\.example/", "^https://localhost:48443/"}}};
  EXPECT_EQ(rules, nlohmann::json::array({{{"trigger", trigger}, {"action", {{"type", "block"}}}}}));
  // Without any pattern nothing passes.
  AppConfig none;
  none.command_scheme = "example-ipc";
  EXPECT_EQ(nlohmann::json::parse(command_scheme_filter_rules(none)),
            nlohmann::json::parse(R"([{"trigger": {"url-filter": "^example-ipc:"}, "action": {"type": "block"}}])"));
}

// Waits on the default main context for the filter's answer.
WebKitUserContentFilter* compiled(CommandSchemeFilter& filter, int& answers) {
  WebKitUserContentFilter* result = nullptr;
  bool answered = false;
  filter.when_ready([&](WebKitUserContentFilter* ready) {
    result = ready;
    answered = true;
    ++answers;
  });
  while (!answered) g_main_context_iteration(nullptr, TRUE);
  return result;
}

TEST(CommandSchemeFilter, WebKitCompilesItAndEveryWaiterGetsIt) {
  const testing::Folder folder;
  const std::string storage = (folder.path() / "cache" / "content-filters").string();
  CommandSchemeFilter filter(config_with_patterns({"https://[::1]:8443/*", "https://localhost:48443/*"}), storage);
  int answers = 0;
  WebKitUserContentFilter* first = compiled(filter, answers);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(webkit_user_content_filter_get_identifier(first), "command-scheme");
  // Once compiled, a later waiter is answered at once, with the same filter.
  WebKitUserContentFilter* later = nullptr;
  filter.when_ready([&](WebKitUserContentFilter* ready) { later = ready; });
  EXPECT_EQ(later, first);
  EXPECT_EQ(answers, 1);
}

TEST(CommandSchemeFilter, AFolderWhereNothingCanBeStoredGivesNoFilter) {
  const testing::Folder folder;
  std::ofstream(folder.path() / "file") << "in the way";
  // WebKit compiles into a temporary file that it leaves behind when the store cannot take
  // it; the test's own folder holds it. Each test runs in a process of its own, so the
  // temporary folder is read for the first time here.
  const std::filesystem::path temporary = folder.path() / "tmp";
  std::filesystem::create_directory(temporary);
  g_setenv("TMPDIR", temporary.c_str(), TRUE);
  CommandSchemeFilter filter(config_with_patterns({"https://localhost:48443/*"}),
                             (folder.path() / "file" / "content-filters").string());
  int answers = 0;
  EXPECT_EQ(compiled(filter, answers), nullptr);
  EXPECT_EQ(answers, 1);
  g_unsetenv("TMPDIR");
}

}  // namespace
}  // namespace velmo::framework::gtk
