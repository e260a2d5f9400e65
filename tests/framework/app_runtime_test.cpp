// The application's runtime ends with the application, on the thread that ends it: a task
// that still holds a handle then is waited for, so the application's shared part, and the
// runtime in it, never go on one of the runtime's own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "framework/app.h"
#include "support/oneshot.h"

namespace velmo::framework {
namespace {

// The application of these tests never runs its loop: nothing reaches its UI thread.
class UnreachedUiThread final : public UiThread {
 public:
  bool post(Job /*job*/) override { return false; }
};

class LoopLessBackend final : public AppBackend {
 public:
  Expected<WebviewWindow, WindowError> create_webview_window(WebviewWindowOptions /*options*/) override {
    return Unexpected(WindowError{"no windows here"});
  }
  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view /*label*/) const override {
    return std::nullopt;
  }
  void exit(int /*status*/) override {}
  int run(Job /*on_ready*/) override { return 0; }
};

std::shared_ptr<AppBackend> make_backend(std::shared_ptr<AppShared> /*shared*/, AppHooks /*hooks*/) {
  return std::make_shared<LoopLessBackend>();
}
std::optional<RgbaImage> no_icon(std::string_view /*identifier*/) { return std::nullopt; }
void no_fatal_error(std::string_view /*caption*/, std::string_view /*text*/) {}

// Application state that says on which thread it was destroyed.
struct DestructionWitness {
  explicit DestructionWitness(oneshot::Sender<std::thread::id> report) : report_(std::move(report)) {}
  DestructionWitness(const DestructionWitness&) = delete;
  DestructionWitness& operator=(const DestructionWitness&) = delete;
  ~DestructionWitness() { std::move(report_).send(std::this_thread::get_id()); }

 private:
  oneshot::Sender<std::thread::id> report_;
};

AppConfig named_config() {
  AppConfig config;
  config.javascript_global = "exampleShell";
  config.command_scheme = "example-ipc";
  return config;
}

TEST(AppRuntime, ATaskHoldingAHandleWhileTheApplicationEndsIsWaitedForAndTheEndStaysOnItsThread) {
  auto [destroyed, destroyed_on] = oneshot::make_channel<std::thread::id>();
  AppBuilder builder;
  builder.manage(std::make_unique<DestructionWitness>(std::move(destroyed)));
  const AppPlatform platform{std::make_shared<UnreachedUiThread>(), &make_backend, &no_icon, &no_fatal_error};
  auto built = std::move(builder).build(named_config(), platform);
  ASSERT_TRUE(built.has_value());
  std::optional<App> app(std::move(*built));

  auto [release, released] = oneshot::make_channel<int>();
  std::promise<void> holding;
  std::atomic<bool> task_finished = false;
  app->handle().runtime().spawn(
      [handle = app->handle(), &holding, &task_finished, released = std::move(released)]() mutable {
        holding.set_value();
        (void)released.wait();
        task_finished = true;
        // `handle` goes with the task, after the application itself has let go or not.
      });
  holding.get_future().wait();
  // The task may go on until after the application began to end; either way it ends first.
  std::thread releaser([release = std::move(release)]() mutable { std::move(release).send(1); });
  app.reset();
  EXPECT_TRUE(task_finished);
  EXPECT_EQ(destroyed_on.wait(), std::optional<std::thread::id>(std::this_thread::get_id()));
  releaser.join();
}

}  // namespace
}  // namespace velmo::framework
