// The tray icon under wine, whose notification area (explorer's tray window) takes
// Shell_NotifyIconW icons, and whose popup menus answer keys sent with SendInput.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/tray.h"
#include "framework/win32/ui_thread.h"
#include "framework/win32/window_finder.h"
#include "support/win32/wide_string.h"

namespace velmo::framework {
namespace {

using win32::testing::wait_for_window;

constexpr UINT kTrayCallback = WM_APP + 2;  // the tray window's callback message
constexpr UINT kMenuGetHandle = 0x01E1;     // MN_GETHMENU

struct Tray {
  std::unique_ptr<TrayIcon> icon;
  std::vector<MenuItem> items;
  std::vector<std::string> events;
  HWND window = nullptr;
};

// The UI thread's queue of these tests; the changes of menu items wait in it.
const UiThreadRef& ui_queue() {
  static const UiThreadRef queue = *win32::UiThreadQueue::create();
  return queue;
}

// Runs what is waiting in this thread's message queue, the UI thread's jobs among it.
void pump_messages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

Tray make_tray(std::optional<RgbaImage> image) {
  Tray tray;
  TrayMenu menu;
  for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
           {"open", "Open Velmo 0.1.2 (build 27)"}, {"check-for-updates", "Check for updates"}, {"quit", "Quit"}}) {
    auto item = TrayMenu::make_item(ui_queue(), id, text);
    EXPECT_TRUE(item.has_value());
    menu.append(*item);
    tray.items.push_back(*item);
  }
  auto icon = TrayIcon::create(
      TrayIconOptions{std::move(menu), "Velmo 0.1.2 (build 27)", std::move(image),
                      [events = &tray.events](const std::string& id) { events->push_back(id); }, "Velmo"});
  EXPECT_TRUE(icon.has_value()) << (icon ? "" : icon.error().description);
  if (icon) tray.icon = std::move(*icon);
  tray.window = FindWindowW(L"VelmoTrayWindow", nullptr);
  return tray;
}

// Whether the notification area knows the icon of the tray window.
bool icon_is_shown(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"probe");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void press(WORD key) {
  INPUT inputs[2] = {};
  inputs[0].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = key;
  inputs[1] = inputs[0];
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

struct SeenMenu {
  bool found = false;
  std::vector<std::wstring> labels;
  std::vector<bool> enabled;
  bool separators = false;
};

// Waits for the popup menu, reads it, then presses `keys` into it.
SeenMenu read_menu_and_press(std::vector<WORD> keys) {
  SeenMenu seen;
  HWND popup = wait_for_window(L"#32768", nullptr);
  if (popup == nullptr) return seen;
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, kMenuGetHandle, 0, 0));
  if (menu == nullptr) return seen;
  seen.found = true;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) seen.separators = true;
    wchar_t label[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), label, 256, MF_BYPOSITION);
    seen.labels.emplace_back(label);
    seen.enabled.push_back((info.fState & MFS_DISABLED) == 0);
  }
  for (const WORD key : keys) press(key);
  return seen;
}

TEST(TrayIcon, AppearsInTheNotificationAreaAndComesBackWhenTheTaskbarIsRecreated) {
  Tray tray = make_tray(RgbaImage{2, 2, std::vector<std::uint8_t>(16, 0xFF)});
  ASSERT_TRUE(tray.icon);
  ASSERT_NE(tray.window, nullptr);
  EXPECT_TRUE(icon_is_shown(tray.window));
  // A restarted notification area has lost every icon and tells each program so.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window;
  data.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(icon_is_shown(tray.window));
  SendMessageW(tray.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_is_shown(tray.window));
  tray.icon.reset();
  EXPECT_FALSE(icon_is_shown(tray.window));
}

TEST(TrayIcon, AClickOpensTheMenuWhoseChoiceReachesTheHandlerOnTheUiThread) {
  Tray tray = make_tray(std::nullopt);
  ASSERT_TRUE(tray.icon);
  struct Case {
    const char* name;
    LPARAM click;
    std::vector<WORD> keys;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"left click, first item", WM_LBUTTONUP, {VK_DOWN, VK_RETURN}, {"open"}},
      {"left click, second item", NIN_SELECT, {VK_DOWN, VK_DOWN, VK_RETURN}, {"check-for-updates"}},
      {"right click, third item", WM_CONTEXTMENU, {VK_UP, VK_RETURN}, {"quit"}},
      {"closed without a choice", WM_CONTEXTMENU, {VK_ESCAPE}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tray.events.clear();
    SeenMenu seen;
    std::thread helper([&] { seen = read_menu_and_press(c.keys); });
    // The icon's callbacks: the menu runs inside this call, on this (the UI) thread.
    // Which of the two click forms arrives depends on the notification area's version.
    SendMessageW(tray.window, kTrayCallback, 0, c.click);
    if (!seen.found) SendMessageW(tray.window, kTrayCallback, 0, c.click == WM_LBUTTONUP ? NIN_SELECT : WM_RBUTTONUP);
    helper.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.labels, (std::vector<std::wstring>{L"Open Velmo 0.1.2 (build 27)", L"Check for updates", L"Quit"}));
    EXPECT_EQ(seen.enabled, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(seen.separators);
    EXPECT_EQ(tray.events, c.events);
  }
}

TEST(TrayIcon, LabelsAndEnabledStateChangedFromAnotherThreadShowInTheMenu) {
  Tray tray = make_tray(std::nullopt);
  ASSERT_TRUE(tray.icon);
  std::thread([&] {
    tray.items[1].set_text("Downloading update\xE2\x80\xA6 & more");
    tray.items[1].set_enabled(false);
  }).join();
  // The changes are carried out on the UI thread.
  pump_messages();
  SeenMenu seen;
  // Enter on the disabled item chooses nothing; Escape then closes the menu.
  std::thread helper([&] { seen = read_menu_and_press({VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}); });
  SendMessageW(tray.window, kTrayCallback, 0, WM_CONTEXTMENU);
  if (!seen.found) SendMessageW(tray.window, kTrayCallback, 0, WM_RBUTTONUP);
  helper.join();
  ASSERT_TRUE(seen.found);
  ASSERT_EQ(seen.labels.size(), 3u);
  // The menu shows a doubled '&' as one '&' (a single one would mark a mnemonic).
  EXPECT_EQ(seen.labels[1], L"Downloading update\u2026 && more");
  EXPECT_EQ(seen.enabled, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(tray.events.empty());
}

}  // namespace
}  // namespace velmo::framework
