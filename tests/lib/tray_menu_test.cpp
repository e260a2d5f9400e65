/*
 * Checks the tray menu in two steps: first how an item id turns into actions, without a platform,
 * then the whole tray on the fake platform. The actions write their names into one list, so the
 * order of calls is checked as well. The fake platform is shared by the tests and has to be reset
 * before a tray is built. Its UI thread holds posted jobs until run_pending() is called, which
 * lets a test look at the state before and after.
 */
#include "lib/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "fake_platform/fake_platform.h"

namespace velmo::lib {
namespace {

constexpr const char* product_title = "Velmo 0.1.2 (build 27)";

// Positional, in the order in which TrayActions declares its fields. The list is held by reference
// and must outlive the actions.
TrayActions recording_actions(std::vector<std::string>& calls) {
  return {
      [&calls] { calls.emplace_back("show_main_window"); },
      [&calls] { calls.emplace_back("check_for_updates"); },
      [&calls] { calls.emplace_back("stop_hearing"); },
      [&calls](int status) { calls.push_back("exit " + std::to_string(status)); },
  };
}

// No folding of case and no trimming: "QUIT" and "quit " do nothing. The id is spelled with
// dashes, so "check_for_updates", the name recorded for the action, is no id either.
TEST(TrayMenuEvent, ActsOnTheExactItemIdOnly) {
  struct Case {
    const char* id;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"open", {"show_main_window"}},
      {"check-for-updates", {"check_for_updates"}},
      {"quit", {"stop_hearing", "exit 0"}},
      {"Open", {}},
      {"QUIT", {}},
      {"check_for_updates", {}},
      {"quit ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> calls;
    TrayActions actions = recording_actions(calls);
    handle_menu_event(actions, c.id);
    EXPECT_EQ(calls, c.calls);
  }
}

// Open and the update check have no action here and pass without effect. Quit skips the missing
// stop_hearing and still reaches exit, so one call is left from three clicks.
TEST(TrayMenuEvent, ActionsNotWiredInAreSkippedAndQuitStillExits) {
  std::vector<std::string> calls;
  TrayActions actions;
  actions.exit = [&calls](int status) { calls.push_back("exit " + std::to_string(status)); };
  for (const char* id : {"open", "check-for-updates", "quit"}) handle_menu_event(actions, id);
  EXPECT_EQ(calls, std::vector<std::string>{"exit 0"});
}

// The tray as the platform gets it: the three items in order, the title as tooltip, the
// window icon as image, and each click running its action.
TEST(TrayMenu, HandsThePlatformTheThreeItemsAndRunsTheirActions) {
  // Clears what an earlier test left on the shared platform, which tray() below would otherwise
  // report.
  testing::fake_platform::reset();
  // Declared before the tray, as are the other things its callbacks write to, so they are still
  // there when the tray is destroyed.
  std::vector<std::string> calls;
  std::vector<std::string> registered;
  const framework::RgbaImage image{1, 1, {10, 20, 30, 255}};
  auto tray = build_tray(
      testing::fake_platform::ui_thread(), product_title, image,
      [&registered](const framework::MenuItem& item) { registered.push_back(item.id()); }, recording_actions(calls));
  ASSERT_TRUE(tray) << tray.error().description;
  EXPECT_EQ(registered, std::vector<std::string>{"check-for-updates"});
  const auto shown = testing::fake_platform::tray();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->tooltip, product_title);
  ASSERT_TRUE(shown->image);
  EXPECT_EQ(shown->image->rgba, image.rgba);
  EXPECT_EQ(shown->item_ids, (std::vector<std::string>{"open", "check-for-updates", "quit"}));
  EXPECT_EQ(shown->item_texts, (std::vector<std::string>{"Open Velmo 0.1.2 (build 27)", "Check for updates", "Quit"}));
  EXPECT_EQ(shown->items_enabled, (std::vector<bool>{true, true, true}));
  // Clicked in menu order, so Quit comes last and its two calls end the list.
  for (const auto& id : shown->item_ids) EXPECT_TRUE(testing::fake_platform::click_tray_item(id));
  EXPECT_EQ(calls, (std::vector<std::string>{"show_main_window", "check_for_updates", "stop_hearing", "exit 0"}));

  // Dropping the tray object takes the tray off the platform; the owner has to keep it for as long
  // as the icon should show.
  tray->reset();
  EXPECT_FALSE(testing::fake_platform::tray());
}

// A relabel from another thread reaches the item only on the UI thread.
TEST(TrayMenu, TheUpdateItemChangesOnTheUiThread) {
  testing::fake_platform::reset();
  std::vector<std::string> calls;
  std::optional<framework::MenuItem> update_item;
  auto tray = build_tray(
      testing::fake_platform::ui_thread(), product_title, std::nullopt,
      [&update_item](const framework::MenuItem& item) { update_item = item; }, recording_actions(calls));
  ASSERT_TRUE(tray);
  ASSERT_TRUE(update_item);
  // The join makes sure that both calls have returned before the checks, so an unchanged label
  // below means that the change is waiting and not that the thread is late.
  std::thread([&] {
    update_item->set_text("Update downloaded");
    update_item->set_enabled(false);
  }).join();
  // Index 1 is the update entry, between Open and Quit.
  EXPECT_EQ(testing::fake_platform::tray()->item_texts[1], "Check for updates");
  // One job for the text and one for the enabled state, both run here on the test's thread.
  EXPECT_EQ(testing::fake_platform::ui_thread()->run_pending(), 2);
  const auto shown = testing::fake_platform::tray();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->item_texts, (std::vector<std::string>{"Open Velmo 0.1.2 (build 27)", "Update downloaded", "Quit"}));
  EXPECT_EQ(shown->items_enabled, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace velmo::lib
