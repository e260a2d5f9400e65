// The application's life cycle on the GTK backend, without a window: plug-ins in order,
// the setup step once on the running loop, the exit status, and the setup failure text.
#include "framework/app.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/platform.h"

namespace velmo::framework {
namespace {

// Logs its name before it decides whether to fail, so a failing plug-in leaves an entry too and
// the log shows how far the build got. The log is held by reference and must outlive the builder
// and the app.
class RecordingPlugin final : public Plugin {
 public:
  RecordingPlugin(std::vector<std::string>& log, std::string name, bool fails = false)
      : log_(log), name_(std::move(name)), fails_(fails) {}
  Expected<void, std::string> initialise(const AppHandle&) override {
    log_.push_back(name_);
    if (fails_) return Unexpected(name_ + " failed");
    return {};
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  bool fails_;
};

// State object for the tests; the default of 0 differs from the 5 that a test stores, so a fresh
// object can't pass for the managed one.
struct Marker {
  int value = 0;
};

// Both defaults are accepted by build(), so a test that passes no names can fail only for the
// reason it sets up.
AppConfig named_config(std::string global = "exampleShell", std::string scheme = "example-ipc") {
  AppConfig config;
  config.javascript_global = std::move(global);
  config.command_scheme = std::move(scheme);
  return config;
}

TEST(App, PluginsInOrderThenSetupOnceThenTheExitStatus) {
  std::vector<std::string> log;
  AppBuilder builder;
  builder.plugin(std::make_unique<RecordingPlugin>(log, "first"))
      .plugin(std::make_unique<RecordingPlugin>(log, "second"))
      .manage(std::make_unique<Marker>(Marker{5}))
      .setup([&log](const AppHandle& app) -> Expected<void, std::string> {
        // The state is looked up by its type alone; the entry becomes "setup 5" only if the handle
        // reaches the object given to manage().
        log.push_back("setup " + std::to_string(app.state<Marker>().value));
        // An exit asked for from another thread ends the loop with that status.
        std::thread([app] { app.exit(7); }).join();
        // The join has already waited for the exit request, so status 7 is asked for before setup
        // returns and while the loop is still running.
        return {};
      });
  auto app = std::move(builder).build(named_config(), platform::linked_platform());
  ASSERT_TRUE(app);
  // After build() the plug-ins have run but setup hasn't: its entry appears only once run() has
  // been called.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(app->run(), 7);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "setup 5"}));
  EXPECT_FALSE(app->handle().get_webview_window("main"));
}

TEST(App, FailingPluginStopsTheBuildBeforeTheNext) {
  std::vector<std::string> log;
  AppBuilder builder;
  builder.plugin(std::make_unique<RecordingPlugin>(log, "first", true))
      .plugin(std::make_unique<RecordingPlugin>(log, "second"));
  auto app = std::move(builder).build(named_config(), platform::linked_platform());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "first failed");
  // "first" is logged although it failed, and the missing "second" shows that the build stopped
  // there.
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(App, SetupErrorEndsTheRunWithTheFailureText) {
  AppBuilder builder;
  builder.setup([](const AppHandle&) -> Expected<void, std::string> { return Unexpected(std::string("no tray")); });
  auto app = std::move(builder).build(named_config(), platform::linked_platform());
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStderr();
  // Nothing here calls exit(), so run() returns only because the setup error itself ends it.
  // Standard error is captured around this call alone.
  const int status = app->run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no tray\n");
  EXPECT_NE(status, 0);
}

TEST(App, APageApiNameOrSchemeThatCannotBeUsedStopsTheBuild) {
  struct Case {
    std::string global;
    std::string scheme;
    std::string error;
  };
  // Each row spoils one of the two names and keeps the other valid, so the error text can be
  // traced to a single cause.
  const std::vector<Case> cases = {
      {"", "example-ipc", "the JavaScript API's name \"\" is not an identifier"},
      {"7shell", "example-ipc", "the JavaScript API's name \"7shell\" is not an identifier"},
      {"shell\")", "example-ipc", "the JavaScript API's name \"shell\")\" is not an identifier"},
      {"example.shell", "example-ipc", "the JavaScript API's name \"example.shell\" is not an identifier"},
      {"exampleShell", "", "the command scheme \"\" is not a URL scheme"},
      {"exampleShell", "1ipc", "the command scheme \"1ipc\" is not a URL scheme"},
      {"exampleShell", "example ipc", "the command scheme \"example ipc\" is not a URL scheme"},
      {"exampleShell", "ipc://", "the command scheme \"ipc://\" is not a URL scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global + " " + c.scheme);
    std::vector<std::string> log;
    AppBuilder builder;
    builder.plugin(std::make_unique<RecordingPlugin>(log, "first"));
    auto app = std::move(builder).build(named_config(c.global, c.scheme), platform::linked_platform());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), c.error);
    // An empty log shows that the names are checked before any plug-in is initialised.
    EXPECT_TRUE(log.empty());
  }
  // The accepted side of the rules: a global may start with an underscore or a dollar sign and
  // hold a digit later, and a scheme may hold plus, dot, hyphen and digits after its first letter.
  for (const char* global : {"_shell", "$shell", "shell2"}) {
    SCOPED_TRACE(global);
    EXPECT_TRUE(AppBuilder().build(named_config(global, "x+ipc.v-1"), platform::linked_platform()));
  }
}

TEST(AppDeathTest, SecondStateObjectOfATypeAborts) {
  // The threadsafe style runs the statement in a newly started copy of the test program, so it
  // doesn't depend on threads already running in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any error output, so only the death itself is checked.
  EXPECT_DEATH(
      {
        AppBuilder builder;
        builder.manage(std::make_unique<Marker>()).manage(std::make_unique<Marker>());
      },
      "");
}

}  // namespace
}  // namespace velmo::framework
