// A desktop panel of the test's own on a (private) session bus: it is the bus's
// org.kde.StatusNotifierWatcher, takes item registrations, reads an item's properties and
// its com.canonical.dbusmenu layout, and clicks menu items by sending the menu's "clicked"
// event, as a panel does. Its own D-Bus traffic runs on a thread of its own; the reading
// calls block, so they are made off the thread that serves the item.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmo::testing {

struct RegisteredItem {
  std::string bus_name;     // where the item lives
  std::string object_path;  // its StatusNotifierItem object
};

struct IconPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

struct ItemProperties {
  std::string id;
  std::string category;
  std::string status;
  std::string title;
  std::string tooltip_title;
  std::vector<IconPixmap> icon_pixmaps;
  std::vector<IconPixmap> tooltip_pixmaps;
  bool item_is_menu = false;
  std::string menu_path;
};

struct MenuEntry {
  std::int32_t id = 0;
  std::vector<std::string> property_names;  // in the order sent
  std::string type;
  std::string label;  // as sent, access-key underscores included
  bool enabled = false;
  bool visible = false;
  std::size_t children = 0;
};

struct MenuLayout {
  std::uint32_t revision = 0;
  std::string children_display;  // the root's
  std::vector<MenuEntry> items;  // the root's children, in order
};

struct PropertyUpdate {
  std::int32_t id = 0;
  std::optional<std::string> label;
  std::optional<bool> enabled;
};

class TrayHost {
 public:
  // Connects to the bus at `bus_address` and owns the watcher name there.
  explicit TrayHost(const std::string& bus_address);
  ~TrayHost();  // leaves the bus, so the watcher vanishes
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The `index`-th registration (0 = first); nullopt if none comes within the wait.
  std::optional<RegisteredItem> wait_for_registration(std::size_t index = 0,
                                                      std::chrono::seconds wait = std::chrono::seconds(30));
  // How many registrations have arrived so far.
  std::size_t registrations();

  std::optional<ItemProperties> read_item(const RegisteredItem& item);
  std::optional<std::uint32_t> menu_version(const RegisteredItem& item, const std::string& menu_path);
  std::optional<MenuLayout> read_menu(const RegisteredItem& item, const std::string& menu_path);
  // GetProperty of one menu item, as "label" (string) or "enabled" (bool); nullopt on error.
  std::optional<std::string> menu_label(const RegisteredItem& item, const std::string& menu_path, std::int32_t id);
  // Sends Event(id, event, "", 0); false when the menu answers with an error.
  bool send_event(const RegisteredItem& item, const std::string& menu_path, std::int32_t id,
                  const std::string& event = "clicked");
  // Sends EventGroup with a "clicked" event for each id; the ids the menu reports as
  // errors, or nullopt when it answers with an error.
  std::optional<std::vector<std::int32_t>> send_clicks(const RegisteredItem& item, const std::string& menu_path,
                                                       const std::vector<std::int32_t>& ids);
  // The ItemsPropertiesUpdated signals seen so far (waits until there are `count`).
  std::vector<PropertyUpdate> wait_for_property_updates(std::size_t count,
                                                        std::chrono::seconds wait = std::chrono::seconds(30));

  struct Loop;

 private:
  std::unique_ptr<Loop> loop_;
};

}  // namespace velmo::testing
