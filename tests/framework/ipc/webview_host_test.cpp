// What every backend's windows share, with a plain window object: labels, the page-load
// hook, and the end of a page's channels when a new page loads, when the window goes, and
// when the loop ends.
#include "framework/ipc/webview_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform/queued_ui_thread.h"

namespace velmo::framework::ipc {
namespace {

const std::string kOrigin = "https://app.test";

// The host is a template over the window type and uses webview_id and close on it directly; they
// override nothing in WindowBackend. The other operations simply succeed, since these tests look
// at labels, ids and closes only.
class PlainWindow final : public WindowBackend {
 public:
  PlainWindow(std::string label, std::uint64_t webview) : label_(std::move(label)), webview_(webview) {}

  [[nodiscard]] const std::string& label() const override { return label_; }
  Expected<void, WindowError> show() override { return {}; }
  Expected<void, WindowError> set_focus() override { return {}; }
  [[nodiscard]] Expected<std::string, WindowError> url() const override { return kOrigin + "/"; }
  Expected<void, WindowError> navigate(std::string_view) override { return {}; }
  [[nodiscard]] NativeWindow native_window() const override { return {}; }

  [[nodiscard]] std::uint64_t webview_id() const { return webview_; }
  void close() { ++closes; }

  // A count rather than a flag, so a window closed twice would show.
  int closes = 0;

 private:
  std::string label_;
  std::uint64_t webview_;
};

struct Seen {
  std::string label;
  PageLoadEvent event;
};

class WebviewHostTest : public ::testing::Test {
 protected:
  // hooks() runs before host_ is built, but it captures only this, and the hook touches seen_ when
  // a page loads. seen_ and ui_ are declared before host_, so they also outlive it.
  WebviewHostTest() : host_(std::make_shared<AppShared>(AppConfig{}, std::nullopt, ui_), hooks()) {}

  AppHooks hooks() {
    AppHooks hooks;
    hooks.page_load = [this](const AppHandle&, const WebviewWindow& window, PageLoadEvent event) {
      seen_.push_back({window.label(), event});
    };
    return hooks;
  }

  // The id is taken first because the window carries it from construction on. The returned pointer
  // keeps the window alive after the host has released it.
  std::shared_ptr<PlainWindow> add(const std::string& label) {
    auto window = std::make_shared<PlainWindow>(label, host_.take_webview_id());
    host_.add(label, window);
    return window;
  }

  std::shared_ptr<velmo::testing::QueuedUiThread> ui_ = std::make_shared<velmo::testing::QueuedUiThread>();
  std::vector<Seen> seen_;
  WebviewHost<PlainWindow> host_;
};

TEST_F(WebviewHostTest, ALabelIsTakenOnceAndFoundByName) {
  EXPECT_FALSE(host_.refusal_of_label("main").has_value());
  const auto main = add("main");
  const auto refusal = host_.refusal_of_label("main");
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->description, "a window labelled \"main\" already exists");

  const auto other = add("other");
  EXPECT_NE(main->webview_id(), other->webview_id());
  const auto found = host_.find("other");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->label(), "other");
  EXPECT_FALSE(host_.find("gone").has_value());
}

// Both windows open a channel numbered 1, so only the webview id tells them apart. The test holds
// both channel references throughout: a drop in the count comes from the host, not from a
// reference that went. The load for "gone" does not reach the hook, which leaves two entries in
// seen_.
TEST_F(WebviewHostTest, ANewPageEndsTheOldPagesChannelsAndTheHookSeesEveryLoad) {
  const auto main = add("main");
  const auto other = add("other");
  const auto main_channel = host_.channels().open(main->webview_id(), kOrigin, 1);
  const auto other_channel = host_.channels().open(other->webview_id(), kOrigin, 1);
  ASSERT_EQ(host_.channels().open_channels(), 2U);

  host_.on_page_load("main", PageLoadEvent::finished);
  EXPECT_EQ(host_.channels().open_channels(), 2U) << "a finished load keeps the page's channels";
  host_.on_page_load("main", PageLoadEvent::started);
  EXPECT_EQ(host_.channels().open_channels(), 1U) << "only the loading window's channels end";
  host_.on_page_load("gone", PageLoadEvent::started);  // a window already released: nothing

  ASSERT_EQ(seen_.size(), 2U);
  EXPECT_EQ(seen_[0].label, "main");
  EXPECT_EQ(seen_[0].event, PageLoadEvent::finished);
  EXPECT_EQ(seen_[1].event, PageLoadEvent::started);
}

// A window goes in two steps: on_window_destroying ends its channels while the label can still be
// found, then release takes the window out and hands it back. none_left is false while "other" is
// still there and true after the second release.
TEST_F(WebviewHostTest, AWindowThatGoesEndsItsChannelsAtOnceAndIsReleasedLater) {
  const auto main = add("main");
  const auto other = add("other");
  const auto channel = host_.channels().open(main->webview_id(), kOrigin, 1);

  host_.on_window_destroying("main");
  EXPECT_EQ(host_.channels().open_channels(), 0U);
  EXPECT_TRUE(host_.find("main").has_value()) << "the window stays until it is released";

  const auto first = host_.release("main");
  EXPECT_EQ(first.window, main);
  EXPECT_FALSE(first.none_left);
  EXPECT_TRUE(host_.release("other").none_left);
  EXPECT_FALSE(host_.find("main").has_value());
}

// close_all also makes the host forget its windows, so the label is no longer found. The test's
// own pointers still hold them, which is why closes can be read afterwards.
TEST_F(WebviewHostTest, TheEndOfTheLoopClosesEveryWindowAndEndsItsChannels) {
  const auto main = add("main");
  const auto other = add("other");
  const auto main_channel = host_.channels().open(main->webview_id(), kOrigin, 1);
  const auto other_channel = host_.channels().open(other->webview_id(), kOrigin, 2);

  host_.close_all();
  EXPECT_EQ(main->closes, 1);
  EXPECT_EQ(other->closes, 1);
  EXPECT_EQ(host_.channels().open_channels(), 0U);
  EXPECT_FALSE(host_.find("main").has_value());
}

}  // namespace
}  // namespace velmo::framework::ipc
