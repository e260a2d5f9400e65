/*
 * The test thread plays the UI thread and serves a tray icon on a private session bus, while a
 * helper thread plays the desktop panel and makes the blocking calls. A panel test sets up a
 * TrayHost and a tray, then calls run_off_ui_thread, which iterates the main context until the
 * helper is done, so the item can answer. The helper gathers its readings and the assertions
 * follow on the test thread. Clicks travel from the panel's event to the tray's handler, which
 * notes the id and thread in the fixture. Two tests use no panel: one has an unreachable bus, the
 * other malformed options.
 */
#include "framework/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include "framework/gtk/test_processes.h"
#include "framework/gtk/tray_host.h"
#include "framework/gtk/ui_pump.h"
#include "framework/platform.h"

namespace velmo::framework {
namespace {

using testing::MenuLayout;
using testing::RegisteredItem;
using testing::run_off_ui_thread;
using testing::TrayHost;

constexpr const char* product_title = "Velmo 0.1.2 (build 27)";

// Each test has a session bus of its own, which the tray finds as the desktop would.
class TrayIconTest : public ::testing::Test {
 protected:
  // The members are built before SetUp runs, so bus_ already has its address. The variable belongs
  // to the whole process; TRUE replaces whatever an earlier test left there, such as the
  // unreachable address.
  void SetUp() override { g_setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), TRUE); }

  // Unwraps the result without a check, so it suits only ids and texts that make_item accepts.
  static MenuItem item(const char* id, const char* text) {
    return TrayMenu::make_item(platform::default_ui_thread(), id, text).value();
  }

  // A tray like the program's: three items, the product title, a 2x1 image.
  std::unique_ptr<TrayIcon> make_tray(std::optional<RgbaImage> image = RgbaImage{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}) {
    // The order of the appends is the order of the layout: index 0 is open, 1 is
    // check-for-updates, 2 is quit, and the tests pick entries by these indexes. The fixture keeps
    // its own handles, through which update_ can later change the entry the panel sees.
    TrayMenu menu;
    menu.append(open_);
    menu.append(update_);
    menu.append(quit_);
    // The handler captures the fixture, so the tray must not outlive it; the tests hold the tray
    // in a local, which goes first. The two vectors have no lock because the handler is expected
    // on the test thread.
    auto tray = TrayIcon::create({std::move(menu), product_title, std::move(image), [this](const std::string& id) {
                                    clicks_.push_back(id);
                                    click_threads_.push_back(std::this_thread::get_id());
                                  }});
    // A failed create is reported here without ending the test, and the caller gets null. A panel
    // test then still waits for a registration until the host gives up.
    EXPECT_TRUE(tray) << tray.error().description;
    return tray ? std::move(tray).value() : nullptr;
  }

  testing::PrivateSessionBus bus_;
  MenuItem open_ = item("open", "Open Velmo 0.1.2 (build 27)");
  MenuItem update_ = item("check-for-updates", "Check for updates");
  MenuItem quit_ = item("quit", "Quit");
  std::vector<std::string> clicks_;
  std::vector<std::thread::id> click_threads_;
};

TEST_F(TrayIconTest, PanelSeesTheItemAndItsMenu) {
  TrayHost host(bus_.address());
  const auto tray = make_tray();
  struct Seen {
    std::optional<testing::ItemProperties> item;
    std::optional<std::uint32_t> version;
    std::optional<MenuLayout> menu;
  };
  // These calls block until the item replies, and the item replies from this thread's main
  // context. Made here, they would hold up the very thread that has to answer.
  const Seen seen = run_off_ui_thread([&] {
    Seen result;
    const auto registered = host.wait_for_registration();
    // ASSERT_ macros need a function returning void, so the helper stops at the first failure and
    // leaves the later fields empty for the checks below.
    if (!registered) return result;
    result.item = host.read_item(*registered);
    if (!result.item) return result;
    result.version = host.menu_version(*registered, result.item->menu_path);
    result.menu = host.read_menu(*registered, result.item->menu_path);
    return result;
  });
  ASSERT_TRUE(seen.item);
  EXPECT_EQ(seen.item->category, "ApplicationStatus");
  EXPECT_EQ(seen.item->status, "Active");
  EXPECT_FALSE(seen.item->id.empty());
  EXPECT_EQ(seen.item->title, product_title);
  EXPECT_EQ(seen.item->tooltip_title, product_title);
  EXPECT_TRUE(seen.item->item_is_menu);
  ASSERT_EQ(seen.item->icon_pixmaps.size(), 1U);
  EXPECT_EQ(seen.item->icon_pixmaps[0].width, 2);
  EXPECT_EQ(seen.item->icon_pixmaps[0].height, 1);
  // RGBA 1,2,3,4 becomes ARGB 4,1,2,3 in network byte order.
  EXPECT_EQ(seen.item->icon_pixmaps[0].argb, (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  // An empty optional is unequal to any number, so a failed version call fails here too.
  EXPECT_EQ(seen.version, 3U);

  ASSERT_TRUE(seen.menu);
  EXPECT_EQ(seen.menu->children_display, "submenu");
  const std::vector<std::string> labels = {"Open Velmo 0.1.2 (build 27)", "Check for updates", "Quit"};
  // Must be an ASSERT: the loop indexes the panel's entries by the size of labels.
  ASSERT_EQ(seen.menu->items.size(), labels.size());
  for (std::size_t index = 0; index < labels.size(); ++index) {
    const testing::MenuEntry& entry = seen.menu->items[index];
    SCOPED_TRACE(labels[index]);
    EXPECT_EQ(entry.label, labels[index]);
    EXPECT_EQ(entry.type, "standard");
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.visible);
    EXPECT_EQ(entry.children, 0U);
  }
}

TEST_F(TrayIconTest, WithoutAnImageTheItemHasNoPixmap) {
  TrayHost host(bus_.address());
  const auto tray = make_tray(std::nullopt);
  const auto item = run_off_ui_thread([&] {
    const auto registered = host.wait_for_registration();
    // A missing registration and a failed read both come out as nullopt, which the ASSERT below
    // catches before the item is used.
    return registered ? host.read_item(*registered) : std::nullopt;
  });
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->icon_pixmaps.empty());
  EXPECT_TRUE(item->tooltip_pixmaps.empty());
  EXPECT_EQ(item->title, product_title);
}

TEST_F(TrayIconTest, ClickedItemCallsTheHandlerOnTheUiThreadWithItsId) {
  TrayHost host(bus_.address());
  const auto tray = make_tray();
  struct Answers {
    std::vector<bool> accepted;
  };
  const auto answers = run_off_ui_thread([&] {
    Answers result;
    const auto registered = host.wait_for_registration();
    if (!registered) return result;
    const auto item = host.read_item(*registered);
    if (!item) return result;
    const auto layout = host.read_menu(*registered, item->menu_path);
    if (!layout) return result;
    // Clicks in the order quit, open, check-for-updates; hovering is no click.
    for (const std::size_t index : {2U, 0U, 1U}) {
      // Events carry the numeric id from the layout, not the string id given to make_item; the
      // handler gets the string.
      result.accepted.push_back(host.send_event(*registered, item->menu_path, layout->items[index].id));
    }
    result.accepted.push_back(host.send_event(*registered, item->menu_path, layout->items[0].id, "hovered"));
    // No entry is expected to have id 999, so this gives the one false in the answers, while the
    // hover before it is accepted but adds nothing to clicks_.
    result.accepted.push_back(host.send_event(*registered, item->menu_path, 999));
    return result;
  });
  // Runs whatever is still pending once the helper has finished, so a handler call queued behind
  // the last reply is counted.
  testing::run_pending_ui_jobs();
  EXPECT_EQ(answers.accepted, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(clicks_, (std::vector<std::string>{"quit", "open", "check-for-updates"}));
  // The handler fills both vectors together, so the three clicks checked above mean three thread
  // ids here and the loop cannot pass by being empty.
  for (const std::thread::id thread : click_threads_) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(TrayIconTest, EventGroupClicksEachItemAndNamesUnknownIds) {
  TrayHost host(bus_.address());
  const auto tray = make_tray();
  struct Answers {
    std::optional<std::vector<std::int32_t>> mixed;
    std::optional<std::vector<std::int32_t>> unknown_only;
    std::int32_t open_id = 0;
  };
  const auto answers = run_off_ui_thread([&] {
    Answers result;
    const auto registered = host.wait_for_registration();
    if (!registered) return result;
    const auto item = host.read_item(*registered);
    if (!item) return result;
    const auto layout = host.read_menu(*registered, item->menu_path);
    if (!layout) return result;
    result.open_id = layout->items[0].id;
    // The unknown 77 stands between two known ids, which shows that it is reported without
    // stopping the click after it.
    result.mixed = host.send_clicks(*registered, item->menu_path, {layout->items[2].id, 77, result.open_id});
    result.unknown_only = host.send_clicks(*registered, item->menu_path, {77, 78});
    return result;
  });
  EXPECT_EQ(answers.mixed, std::vector<std::int32_t>{77});
  EXPECT_EQ(answers.unknown_only, std::nullopt);  // an error when no event names an item
  // Only the mixed group adds clicks; the group of 77 and 78 leaves the list as it was.
  EXPECT_EQ(clicks_, (std::vector<std::string>{"quit", "open"}));
}

TEST_F(TrayIconTest, RelabelAndDisableFromAnotherThreadReachThePanel) {
  TrayHost host(bus_.address());
  const auto tray = make_tray();
  struct Seen {
    std::vector<testing::PropertyUpdate> updates;
    std::optional<MenuLayout> menu;
    std::optional<std::string> label;
    bool clicked_disabled = false;
  };
  const auto seen = run_off_ui_thread([&] {
    Seen result;
    const auto registered = host.wait_for_registration();
    if (!registered) return result;
    const auto item = host.read_item(*registered);
    if (!item) return result;
    // This thread is not the UI thread: the changes are posted to it.
    update_.set_text("Checking_for updates…");
    update_.set_enabled(false);
    // Waiting for both signals, one for the text and one for the enabled state, keeps the layout
    // read below from overtaking the posted changes.
    result.updates = host.wait_for_property_updates(2);
    result.menu = host.read_menu(*registered, item->menu_path);
    if (result.menu) {
      // Asks for the label a second way, as a single property, which must agree with the layout
      // and the signal.
      result.label = host.menu_label(*registered, item->menu_path, result.menu->items[1].id);
      result.clicked_disabled = host.send_event(*registered, item->menu_path, result.menu->items[1].id);
    }
    return result;
  });
  ASSERT_EQ(seen.updates.size(), 2U);
  ASSERT_TRUE(seen.menu);
  const std::int32_t update_id = seen.menu->items[1].id;
  EXPECT_EQ(seen.updates[0].id, update_id);
  // Underscores are doubled: in dbusmenu a single one would mark an access key.
  EXPECT_EQ(seen.updates[0].label, "Checking__for updates…");
  EXPECT_EQ(seen.updates[1].id, update_id);
  EXPECT_EQ(seen.updates[1].enabled, false);
  EXPECT_EQ(seen.menu->items[1].label, "Checking__for updates…");
  EXPECT_FALSE(seen.menu->items[1].enabled);
  EXPECT_EQ(seen.label, "Checking__for updates…");
  EXPECT_EQ(seen.menu->items[0].label, "Open Velmo 0.1.2 (build 27)");
  EXPECT_TRUE(seen.menu->items[0].enabled);
  // A disabled item takes no clicks.
  EXPECT_TRUE(seen.clicked_disabled);
  // A click wrongly passed on could still be queued, so the queue is emptied before clicks_ is
  // checked.
  testing::run_pending_ui_jobs();
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(TrayIconTest, AppearsWheneverAWatcherComesUp) {
  // No watcher yet: the tray is still created.
  const auto tray = make_tray();
  ASSERT_TRUE(tray);
  testing::run_pending_ui_jobs();
  {
    // The block ends this host's life, so the watcher name is free before the second host claims
    // it.
    TrayHost first_panel(bus_.address());
    const auto registered = run_off_ui_thread([&] { return first_panel.wait_for_registration(); });
    ASSERT_TRUE(registered);
  }
  // The panel restarts: the item registers with the new one.
  TrayHost second_panel(bus_.address());
  // The new host counts registrations from zero and the tray is the same one, so a registration
  // here shows that it noticed the new watcher by itself.
  const auto item = run_off_ui_thread([&] {
    const auto registered = second_panel.wait_for_registration();
    return registered ? second_panel.read_item(*registered) : std::nullopt;
  });
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, product_title);
}

TEST_F(TrayIconTest, WithoutASessionBusTheTrayIsCreatedAndItemsStillWork) {
  // Overrides the address from SetUp before the tray is created; the next test's SetUp sets its
  // own again.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-test-bus", TRUE);
  const auto tray = make_tray();
  EXPECT_TRUE(tray);
  // Nothing is asserted after this: the text change and any job it posts just have to run through
  // without a bus.
  update_.set_text("Checking for updates…");
  testing::run_pending_ui_jobs();
}

TEST_F(TrayIconTest, RejectsMalformedOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::optional<RgbaImage> image;
    std::string tooltip;
  };
  // A pixel takes four bytes, so a 2x2 image needs 16 and 15 is one short. The 0x0 image has a
  // buffer of matching size and is still refused. The byte ff cannot occur in UTF-8.
  const std::vector<Case> cases = {
      {"pixel buffer too short", {"open"}, RgbaImage{2, 2, std::vector<std::uint8_t>(15)}, product_title},
      {"empty image", {"open"}, RgbaImage{0, 0, {}}, product_title},
      {"duplicate id", {"open", "open"}, std::nullopt, product_title},
      {"tooltip not UTF-8", {"open"}, std::nullopt, "Velmo \xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayMenu menu;
    for (const std::string& id : c.ids) menu.append(item(id.c_str(), "label"));
    const auto tray = TrayIcon::create({std::move(menu), c.tooltip, c.image, nullptr});
    EXPECT_FALSE(tray);
  }
  // An empty id is refused when the item is made, before there is a menu, so it cannot be a row of
  // the table: item() would unwrap the error.
  EXPECT_FALSE(TrayMenu::make_item(platform::default_ui_thread(), "", "label"));
}

}  // namespace
}  // namespace velmo::framework
