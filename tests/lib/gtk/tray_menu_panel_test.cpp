// The shell's tray on the Linux backend, as a desktop panel on a private session bus sees
// and uses it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/test_processes.h"
#include "framework/gtk/tray_host.h"
#include "framework/gtk/ui_pump.h"
#include "framework/platform.h"
#include "lib/tray_menu.h"

namespace velmo::lib {
namespace {

// Appears as the tray's title and tooltip, and after "Open " as the label of the first menu item.
constexpr const char* product_title = "Velmo 0.1.2 (build 27)";

// The lambdas are matched to the fields of TrayActions by position, so their order must follow the
// order of declaration there. They hold a reference to calls, which has to outlive the tray.
TrayActions recording_actions(std::vector<std::string>& calls) {
  return {
      [&calls] { calls.emplace_back("show_main_window"); },
      [&calls] { calls.emplace_back("check_for_updates"); },
      [&calls] { calls.emplace_back("stop_hearing"); },
      [&calls](int status) { calls.push_back("exit " + std::to_string(status)); },
  };
}

// Members are built in this order because the host needs the address of the bus, and they go in
// reverse, so the host leaves before its bus does. The tray is a local of each test and is gone
// before the lists its callbacks write to.
class TrayMenuOnPanel : public ::testing::Test {
 protected:
  // Has to happen before build_tray, so that the tray looks for its panel on the private bus. TRUE
  // replaces an address that is already set, such as that of the desktop running the test.
  void SetUp() override { g_setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), TRUE); }

  testing::PrivateSessionBus bus_;
  testing::TrayHost host_{bus_.address()};
  std::vector<std::string> calls_;
  std::vector<std::string> registered_ids_;
  std::optional<framework::MenuItem> update_item_;
};

TEST_F(TrayMenuOnPanel, ShowsTheThreeItemsAndRunsTheirActions) {
  auto tray = build_tray(
      framework::platform::default_ui_thread(), product_title, framework::RgbaImage{1, 1, {10, 20, 30, 255}},
      [this](const framework::MenuItem& item) {
        registered_ids_.push_back(item.id());
        update_item_ = item;
      },
      recording_actions(calls_));
  ASSERT_TRUE(tray) << tray.error().description;
  // Only the update item is handed out, since it is the one whose text and state change later.
  ASSERT_EQ(registered_ids_, std::vector<std::string>{"check-for-updates"});

  // What the panel got to see. A step that fails leaves its field and those after it empty, so the
  // checks after the run show how far it came.
  struct Seen {
    std::optional<testing::ItemProperties> item;
    std::optional<testing::MenuLayout> menu;
    std::vector<bool> clicks_accepted;
  };
  // The panel's side runs on another thread and hands back plain data. It uses early returns
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  const auto seen = testing::run_off_ui_thread([&] {
    Seen result;
    const auto registered = host_.wait_for_registration();
    if (!registered) return result;
    result.item = host_.read_item(*registered);
    if (!result.item) return result;
    result.menu = host_.read_menu(*registered, result.item->menu_path);
    // Guards the fixed indexes 0 to 2 below.
    if (!result.menu || result.menu->items.size() != 3) return result;
    for (const std::size_t index : {0U, 1U, 2U}) {
      result.clicks_accepted.push_back(
          host_.send_event(*registered, result.item->menu_path, result.menu->items[index].id));
    }
    return result;
  });
  ASSERT_TRUE(seen.item);
  EXPECT_EQ(seen.item->title, product_title);
  EXPECT_EQ(seen.item->tooltip_title, product_title);
  EXPECT_TRUE(seen.item->item_is_menu);
  ASSERT_EQ(seen.item->icon_pixmaps.size(), 1U);
  // The pixel went in as red 10, green 20, blue 30, alpha 255; the panel gets it with alpha in
  // front.
  EXPECT_EQ(seen.item->icon_pixmaps[0].argb, (std::vector<std::uint8_t>{255, 10, 20, 30}));
  ASSERT_TRUE(seen.menu);
  std::vector<std::string> labels;
  for (const testing::MenuEntry& entry : seen.menu->items) {
    labels.push_back(entry.label);
    EXPECT_EQ(entry.type, "standard");
    EXPECT_TRUE(entry.enabled);
    EXPECT_EQ(entry.children, 0U);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Velmo 0.1.2 (build 27)", "Check for updates", "Quit"}));
  EXPECT_EQ(seen.clicks_accepted, (std::vector<bool>{true, true, true}));
  // Three clicks give four calls, because Quit stops hearing first and then exits with status 0.
  EXPECT_EQ(calls_, (std::vector<std::string>{"show_main_window", "check_for_updates", "stop_hearing", "exit 0"}));
}

TEST_F(TrayMenuOnPanel, TheRegisteredUpdateItemRelabelsTheMenuEntry) {
  auto tray = build_tray(
      framework::platform::default_ui_thread(), product_title, std::nullopt,
      [this](const framework::MenuItem& item) { update_item_ = item; }, recording_actions(calls_));
  ASSERT_TRUE(tray);
  // The lambda below dereferences the item without a check of its own.
  ASSERT_TRUE(update_item_);
  const auto menu = testing::run_off_ui_thread([&] {
    std::optional<testing::MenuLayout> layout;
    const auto registered = host_.wait_for_registration();
    if (!registered) return layout;
    const auto item = host_.read_item(*registered);
    if (!item) return layout;
    // As an update check does, from a thread that is not the UI thread.
    update_item_->set_text("Update downloaded");
    update_item_->set_enabled(false);
    // One update for the text and one for the enabled state. Reading the menu before both have
    // arrived could still show the old entry.
    host_.wait_for_property_updates(2);
    return host_.read_menu(*registered, item->menu_path);
  });
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items.size(), 3U);
  EXPECT_EQ(menu->items[1].label, "Update downloaded");
  EXPECT_FALSE(menu->items[1].enabled);
  // The neighbours must keep their labels: the change belongs to one entry and not to the whole
  // menu.
  EXPECT_EQ(menu->items[0].label, "Open Velmo 0.1.2 (build 27)");
  EXPECT_EQ(menu->items[2].label, "Quit");
}

}  // namespace
}  // namespace velmo::lib
