// The application's life cycle on the GTK backend, without a window: plug-ins in order,
// the setup step once on the running loop, the exit status, and the setup failure text.
#include "framework/app.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/ui_thread.h"

namespace velmo::framework {
namespace {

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

struct Marker {
  int value = 0;
};

TEST(App, PluginsInOrderThenSetupOnceThenTheExitStatus) {
  std::vector<std::string> log;
  AppBuilder builder;
  builder.plugin(std::make_unique<RecordingPlugin>(log, "first"))
      .plugin(std::make_unique<RecordingPlugin>(log, "second"))
      .manage(std::make_unique<Marker>(Marker{5}))
      .setup([&log](const AppHandle& app) -> Expected<void, std::string> {
        log.push_back("setup " + std::to_string(app.state<Marker>().value));
        // An exit asked for from another thread ends the loop with that status.
        std::thread([app] { app.exit(7); }).join();
        return {};
      });
  auto app = std::move(builder).build(AppConfig{});
  ASSERT_TRUE(app);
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
  auto app = std::move(builder).build(AppConfig{});
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "first failed");
  EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST(App, SetupErrorEndsTheRunWithTheFailureText) {
  AppBuilder builder;
  builder.setup([](const AppHandle&) -> Expected<void, std::string> { return Unexpected(std::string("no tray")); });
  auto app = std::move(builder).build(AppConfig{});
  ASSERT_TRUE(app);
  ::testing::internal::CaptureStderr();
  const int status = app->run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no tray\n");
  EXPECT_NE(status, 0);
}

TEST(AppDeathTest, SecondStateObjectOfATypeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AppBuilder builder;
        builder.manage(std::make_unique<Marker>()).manage(std::make_unique<Marker>());
      },
      "");
}

}  // namespace
}  // namespace velmo::framework
