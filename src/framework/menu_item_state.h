// What a tray menu item holds, shared by the item's copies and by the backend's menu that
// shows it.
#pragma once

#include <string>
#include <string_view>

#include "framework/tray.h"
#include "framework/ui_thread.h"
#include "support/unique_function.h"

namespace velmo::framework {

enum class MenuItemProperty { label, enabled };

struct MenuItem::State {
  State(UiThreadRef ui, std::string item_id, std::string item_text)
      : ui_thread(std::move(ui)), id(std::move(item_id)), text(std::move(item_text)) {}

  const UiThreadRef ui_thread;  // where changes are carried out
  const std::string id;

  // The rest is read and written on the UI thread only.
  std::string text;
  bool enabled = true;
  // Set by the menu that shows the item, cleared when that menu goes; told of each change.
  UniqueFunction<void(MenuItemProperty)> on_changed;
};

}  // namespace velmo::framework
