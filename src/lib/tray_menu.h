// The tray icon and its menu: "Open …", "Check for updates" and "Quit", built once in the
// setup step, and the handler of the menu's clicks.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "framework/image.h"
#include "framework/tray.h"
#include "framework/ui_thread.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::lib {

// What the menu's items do. The handler calls them on the UI thread; an empty one does
// nothing (so an item whose subsystem is not wired in yet is inert).
struct TrayActions {
  UniqueFunction<void()> show_main_window;
  UniqueFunction<void()> check_for_updates;
  UniqueFunction<void()> stop_hearing;
  UniqueFunction<void(int exit_status)> exit;  // ends the event loop with this status
};

// Registers `UpdateMenu` with the "check-for-updates" item and busy false.
using UpdateMenuRegistration = UniqueFunction<void(const framework::MenuItem& update_item)>;

// Builds the menu and the tray icon (tooltip: the product title; image: the window icon,
// none when absent) and makes it appear; the items' changes are carried out on
// `ui_thread`. The icon stays while the returned object lives. Runs on the UI thread.
[[nodiscard]] Expected<std::unique_ptr<framework::TrayIcon>, framework::TrayError> build_tray(
    const framework::UiThreadRef& ui_thread, std::string_view product_title,
    std::optional<framework::RgbaImage> window_icon, UpdateMenuRegistration register_update_menu, TrayActions actions);

// The menu-event handler: acts on the exact item id ("open", "check-for-updates",
// "quit"); any other id does nothing.
void handle_menu_event(TrayActions& actions, std::string_view item_id);

}  // namespace velmo::lib
