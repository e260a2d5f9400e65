/*
 * Setters write through the shared state under its mutex, so a change made on one copy of an item
 * reaches the others, and make_item refuses an empty id.
 */
#include <memory>
#include <utility>

#include "framework/tray.h"
#include "framework/win32/menu_item_state.h"

namespace velmo::framework {

void MenuItem::set_text(std::string text) const {
  std::lock_guard lock(state_->mutex);
  state_->text = std::move(text);
}

void MenuItem::set_enabled(bool enabled) const {
  std::lock_guard lock(state_->mutex);
  state_->enabled = enabled;
}

// Read without the lock, since the id is const from construction on.
const std::string& MenuItem::id() const { return state_->id; }

Expected<MenuItem, TrayError> TrayMenu::make_item(std::string id, std::string text) {
  if (id.empty()) return Unexpected(TrayError{"a menu item needs an id"});
  return MenuItem(std::make_shared<MenuItem::State>(std::move(id), std::move(text)));
}

void TrayMenu::append(const MenuItem& item) { items_.push_back(item); }

}  // namespace velmo::framework
