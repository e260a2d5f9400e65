// What every backend's windows share, on a backend of plain windows: labels and webview
// ids, the command scheme registered once, the page-load hook, the end of a page's channels
// when a new page loads, when the window goes and when the loop ends, the last window's
// end of the loop, and a window whose webview fails.
#include "framework/ipc/webview_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform/queued_ui_thread.h"

namespace velmo::framework::ipc {
namespace {

const std::string kOrigin = "https://app.test";
const url::Origin kFrameOrigin = url::Origin::from_header(kOrigin);

class PlainWindow final : public BackendWindow {
 public:
  explicit PlainWindow(WindowRequest made)
      : label_(made.options.label), webview_(made.webview_id), events(std::move(made.events)) {}

  [[nodiscard]] const std::string& label() const override { return label_; }
  Expected<void, WindowError> show() override { return {}; }
  Expected<void, WindowError> set_focus() override { return {}; }
  [[nodiscard]] Expected<std::string, WindowError> url() const override { return kOrigin + "/"; }
  Expected<void, WindowError> navigate(std::string_view) override { return {}; }
  [[nodiscard]] NativeWindow native_window() const override { return {}; }
  [[nodiscard]] std::uint64_t webview_id() const override { return webview_; }
  [[nodiscard]] url::Origin top_origin() const override { return kFrameOrigin; }
  void close() override { ++closes; }

 private:
  std::string label_;
  std::uint64_t webview_;

 public:
  WindowEvents events;  // what the test fires as the window's system would
  int closes = 0;
};

// What the application asked of its backend. Shared with the test, which keeps it after
// the application has taken the backend.
struct Asked {
  std::vector<SchemeSettings> schemes;
  std::vector<std::shared_ptr<PlainWindow>> windows;
  std::optional<std::string> refuse_scheme;  // register_scheme fails with this while set
  int quits = 0;
  velmo::testing::QueuedUiThread* loop = nullptr;
};

class PlainBackend final : public WebviewBackend {
 public:
  explicit PlainBackend(std::shared_ptr<Asked> asked) : asked_(std::move(asked)) {}

  [[nodiscard]] WebviewCapabilities capabilities() const override { return {false}; }
  Expected<void, WindowError> register_scheme(SchemeSettings settings) override {
    if (asked_->refuse_scheme) return Unexpected(WindowError{*asked_->refuse_scheme});
    asked_->schemes.push_back(std::move(settings));
    return {};
  }
  Expected<std::shared_ptr<BackendWindow>, WindowError> make_window(WindowRequest request) override {
    auto window = std::make_shared<PlainWindow>(std::move(request));
    asked_->windows.push_back(window);
    return std::shared_ptr<BackendWindow>(window);
  }
  void run_loop() override { asked_->loop->run_until_stopped(); }
  void quit_loop() override {
    ++asked_->quits;
    asked_->loop->stop();
  }

 private:
  std::shared_ptr<Asked> asked_;
};

struct Seen {
  std::string label;
  PageLoadEvent event;
};

std::vector<std::pair<std::string, std::string>> fatal_texts;
void record_fatal_text(std::string_view caption, std::string_view text) {
  fatal_texts.emplace_back(std::string(caption), std::string(text));
}

class WebviewAppTest : public ::testing::Test {
 protected:
  WebviewAppTest() {
    asked_->loop = ui_.get();
    AppConfig config;
    config.product_name = "Product";
    config.command_scheme = "product-ipc";
    config.javascript_global = "productDesktop";
    Capability capability;
    capability.remote_urls = {kOrigin + "/*", kOrigin + "/other/*", "https://second.test:8443/*"};
    config.capabilities = {capability};
    AppHooks hooks;
    hooks.page_load = [this](const AppHandle&, const WebviewWindow& window, PageLoadEvent event) {
      seen_.push_back({window.label(), event});
    };
    app_ = WebviewApp::create(std::make_shared<AppShared>(std::move(config), std::nullopt, ui_), std::move(hooks),
                              std::make_unique<PlainBackend>(asked_), &record_fatal_text);
    fatal_texts.clear();
  }

  std::shared_ptr<PlainWindow> add(const std::string& label) {
    WebviewWindowOptions options;
    options.label = label;
    const auto made = app_->create_webview_window(std::move(options));
    EXPECT_TRUE(made.has_value());
    return asked_->windows.back();
  }

  std::shared_ptr<velmo::testing::QueuedUiThread> ui_ = std::make_shared<velmo::testing::QueuedUiThread>();
  std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
  std::vector<Seen> seen_;
  std::shared_ptr<WebviewApp> app_;
};

TEST_F(WebviewAppTest, ALabelIsTakenOnceAndTheSchemeIsRegisteredOnceBeforeTheFirstWindow) {
  asked_->refuse_scheme = "cannot open the display";
  WebviewWindowOptions first;
  first.label = "main";
  const auto refused = app_->create_webview_window(std::move(first));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().description, "cannot open the display");
  EXPECT_TRUE(asked_->windows.empty());
  asked_->refuse_scheme.reset();

  const auto main = add("main");
  WebviewWindowOptions again;
  again.label = "main";
  const auto taken = app_->create_webview_window(std::move(again));
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().description, "a window labelled \"main\" already exists");

  const auto other = add("other");
  EXPECT_NE(main->webview_id(), other->webview_id());
  ASSERT_EQ(asked_->schemes.size(), 1U) << "the second window finds the scheme registered";
  const SchemeSettings& scheme = asked_->schemes[0];
  EXPECT_EQ(scheme.scheme, "product-ipc");
  EXPECT_EQ(scheme.origins, (std::vector<std::string>{kOrigin, "https://second.test:8443"}));
  EXPECT_NE(scheme.javascript_api.find("productDesktop"), std::string::npos);

  const auto found = app_->get_webview_window("other");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->label(), "other");
  EXPECT_FALSE(app_->get_webview_window("gone").has_value());
}

TEST_F(WebviewAppTest, ANewPageEndsTheOldPagesChannelsAndTheHookSeesEveryLoad) {
  const auto main = add("main");
  const auto other = add("other");
  const auto main_channel = app_->channels().open(main->webview_id(), kFrameOrigin, 1);
  const auto other_channel = app_->channels().open(other->webview_id(), kFrameOrigin, 1);
  ASSERT_EQ(app_->channels().open_channels(), 2U);

  main->events.page_load(PageLoadEvent::finished);
  EXPECT_EQ(app_->channels().open_channels(), 2U) << "a finished load keeps the page's channels";
  main->events.page_load(PageLoadEvent::started);
  EXPECT_EQ(app_->channels().open_channels(), 1U) << "only the loading window's channels end";

  ASSERT_EQ(seen_.size(), 2U);
  EXPECT_EQ(seen_[0].label, "main");
  EXPECT_EQ(seen_[0].event, PageLoadEvent::finished);
  EXPECT_EQ(seen_[1].event, PageLoadEvent::started);
}

TEST_F(WebviewAppTest, AWindowThatGoesEndsItsChannelsAtOnceIsReleasedLaterAndTheLastEndsTheLoop) {
  const auto main = add("main");
  const auto other = add("other");
  const auto channel = app_->channels().open(main->webview_id(), kFrameOrigin, 1);

  ui_->post([&] {
    main->events.destroyed();
    EXPECT_EQ(app_->channels().open_channels(), 0U);
    EXPECT_TRUE(app_->get_webview_window("main").has_value()) << "the window stays until a later turn";
    other->events.destroyed();
  });
  const int status = app_->run([] {});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(asked_->quits, 1) << "the loop ends once its last window is released";
  EXPECT_FALSE(app_->get_webview_window("main").has_value());
  EXPECT_FALSE(app_->get_webview_window("other").has_value());
  EXPECT_EQ(main->closes, 0) << "a released window is not closed again";
}

TEST_F(WebviewAppTest, TheEndOfTheLoopClosesEveryWindowAndEndsItsChannels) {
  const auto main = add("main");
  const auto other = add("other");
  const auto main_channel = app_->channels().open(main->webview_id(), kFrameOrigin, 1);
  const auto other_channel = app_->channels().open(other->webview_id(), kFrameOrigin, 2);

  bool ready = false;
  const int status = app_->run([&] {
    ready = true;
    app_->exit(3);
  });
  EXPECT_TRUE(ready);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(main->closes, 1);
  EXPECT_EQ(other->closes, 1);
  EXPECT_EQ(app_->channels().open_channels(), 0U);
  EXPECT_FALSE(app_->get_webview_window("main").has_value());
}

TEST_F(WebviewAppTest, AnExitBeforeTheLoopRunsSkipsTheReadyStep) {
  app_->exit(4);
  bool ready = false;
  EXPECT_EQ(app_->run([&] { ready = true; }), 4);
  EXPECT_FALSE(ready);
  EXPECT_EQ(asked_->quits, 0);
}

TEST_F(WebviewAppTest, AWindowWhoseWebviewFailsEndsTheProgramWithTheSetupFailure) {
  const auto main = add("main");
  ui_->post([&] { main->events.failed("no WebView2 runtime: missing"); });
  ::testing::internal::CaptureStderr();
  const int status = app_->run([] {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "Failed to setup app: no WebView2 runtime: missing\n");
  ASSERT_EQ(fatal_texts.size(), 1U);
  EXPECT_EQ(fatal_texts[0].first, "Product");
  EXPECT_EQ(fatal_texts[0].second, "Failed to setup app: no WebView2 runtime: missing");
}

}  // namespace
}  // namespace velmo::framework::ipc
