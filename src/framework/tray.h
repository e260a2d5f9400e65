// The tray icon and its menu in the desktop's notification area.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/image.h"
#include "framework/ui_thread.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework {

// A menu item that can be relabelled and enabled or disabled from any thread; the change
// is carried out on the UI thread. Copies refer to the same item.
class MenuItem {
 public:
  void set_text(std::string text) const;
  void set_enabled(bool enabled) const;
  [[nodiscard]] const std::string& id() const;

  // What the copies share; defined by the backend, which reaches it through state().
  struct State;
  explicit MenuItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

struct TrayError {
  std::string description;
};

// A plain text menu; items are shown top to bottom in the order appended.
class TrayMenu {
 public:
  // An item whose changes are carried out on `ui_thread`.
  [[nodiscard]] static Expected<MenuItem, TrayError> make_item(UiThreadRef ui_thread, std::string id, std::string text);
  void append(const MenuItem& item);
  [[nodiscard]] const std::vector<MenuItem>& items() const { return items_; }

 private:
  std::vector<MenuItem> items_;
};

using MenuEventHandler = UniqueFunction<void(const std::string& item_id)>;

struct TrayIconOptions {
  TrayMenu menu;
  std::string tooltip;
  std::optional<RgbaImage> image;  // none set when absent
  MenuEventHandler on_menu_event;  // called on the UI thread with the clicked item's id
  // The application's name; where the icon lives on a window of its own (Windows), the
  // window's class is named after it, which lets other programs find it.
  std::string application_name{};
};

// The tray icon; it stays in the notification area for as long as this object lives. The
// backend provides create.
class TrayIcon {
 public:
  // Builds the icon and makes it appear. Called on the UI thread.
  [[nodiscard]] static Expected<std::unique_ptr<TrayIcon>, TrayError> create(TrayIconOptions options);
  virtual ~TrayIcon() = default;

 protected:
  TrayIcon() = default;
};

}  // namespace velmo::framework
