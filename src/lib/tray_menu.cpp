#include "lib/tray_menu.h"

#include <string>
#include <utility>

#include "lib/product_title.h"

namespace velmo::lib {

using framework::MenuItem;
using framework::TrayError;
using framework::TrayIcon;
using framework::TrayMenu;

Expected<std::unique_ptr<TrayIcon>, TrayError> build_tray(const framework::UiThreadRef& ui_thread,
                                                          std::string_view product_title,
                                                          std::optional<framework::RgbaImage> window_icon,
                                                          UpdateMenuRegistration register_update_menu,
                                                          TrayActions actions) {
  const std::string title(product_title);
  auto open = TrayMenu::make_item(ui_thread, "open", "Open " + title);
  if (!open) return Unexpected(std::move(open).error());
  auto quit = TrayMenu::make_item(ui_thread, "quit", "Quit");
  if (!quit) return Unexpected(std::move(quit).error());
  TrayMenu menu;
  menu.append(*open);
  auto check_for_updates = TrayMenu::make_item(ui_thread, "check-for-updates", "Check for updates");
  if (!check_for_updates) return Unexpected(std::move(check_for_updates).error());
  menu.append(*check_for_updates);
  if (register_update_menu) register_update_menu(*check_for_updates);
  menu.append(*quit);
  return TrayIcon::create(
      {std::move(menu), title, std::move(window_icon),
       [actions = std::move(actions)](const std::string& item_id) mutable { handle_menu_event(actions, item_id); },
       std::string(kProductName)});
}

void handle_menu_event(TrayActions& actions, std::string_view item_id) {
  // An action left empty is skipped, so a caller may fill in only some of them.
  const auto call = [](auto& action, auto... arguments) {
    if (action) action(arguments...);
  };
  if (item_id == "check-for-updates") {
    call(actions.check_for_updates);
  } else if (item_id == "open") {
    call(actions.show_main_window);
  } else if (item_id == "quit") {
    // The hearing stops before the loop ends, whether or not one was running.
    call(actions.stop_hearing);
    // Status 0 reports a normal end.
    call(actions.exit, 0);
  }
}

}  // namespace velmo::lib
