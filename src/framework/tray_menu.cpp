// The tray menu's items, the same on every platform: a change from any thread is carried
// out on the UI thread, and the menu that shows the item hears of it there.
#include <memory>
#include <utility>

#include "framework/menu_item_state.h"
#include "framework/tray.h"

namespace velmo::framework {

namespace {

void change_on_ui_thread(const std::shared_ptr<MenuItem::State>& state, UniqueFunction<bool(MenuItem::State&)> change,
                         MenuItemProperty property) {
  state->ui_thread->post([state, change = std::move(change), property]() mutable {
    if (change(*state) && state->on_changed) state->on_changed(property);
  });
}

}  // namespace

void MenuItem::set_text(std::string text) const {
  change_on_ui_thread(
      state_,
      [text = std::move(text)](State& state) mutable {
        if (state.text == text) return false;
        state.text = std::move(text);
        return true;
      },
      MenuItemProperty::label);
}

void MenuItem::set_enabled(bool enabled) const {
  change_on_ui_thread(
      state_,
      [enabled](State& state) {
        if (state.enabled == enabled) return false;
        state.enabled = enabled;
        return true;
      },
      MenuItemProperty::enabled);
}

const std::string& MenuItem::id() const { return state_->id; }

Expected<MenuItem, TrayError> TrayMenu::make_item(UiThreadRef ui_thread, std::string id, std::string text) {
  if (id.empty()) return Unexpected(TrayError{"a menu item needs an id"});
  if (!ui_thread) return Unexpected(TrayError{"a menu item needs the UI thread"});
  return MenuItem(std::make_shared<MenuItem::State>(std::move(ui_thread), std::move(id), std::move(text)));
}

void TrayMenu::append(const MenuItem& item) { items_.push_back(item); }

}  // namespace velmo::framework
