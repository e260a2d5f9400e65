// The tray menu exported over D-Bus as com.canonical.dbusmenu (protocol version 3), the
// menu interface that StatusNotifierItem hosts read. Item ids on the bus are 1, 2, ... in
// menu order under the root 0; a "clicked" event reports the item's own id.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/gtk/gdbus_handles.h"
#include "framework/menu_item_state.h"
#include "framework/tray.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework::gtk {

// The activation token to present a window with for a click the host sent with `timestamp`
// (the X11 time of the click, 0 when it has none); empty for none.
using ClickActivation = UniqueFunction<std::string(std::uint32_t timestamp)>;

class DbusMenu {
 public:
  static constexpr const char* kObjectPath = "/MenuBar";

  // Exports the menu on `connection`; runs on the UI thread, where its calls arrive. From
  // then on the items' changes are signalled to the bus. Fails with GDBus's message.
  [[nodiscard]] static Expected<std::unique_ptr<DbusMenu>, std::string> export_menu(GDBusConnection* connection,
                                                                                    std::vector<MenuItem> items,
                                                                                    MenuEventHandler on_menu_event,
                                                                                    ClickActivation activation = {});
  // Only export_menu constructs; the key keeps the constructor usable by make_unique.
  class Key {
    friend class DbusMenu;
    Key() = default;
  };
  DbusMenu(Key key, GDBusConnection* connection, std::vector<MenuItem> items, MenuEventHandler on_menu_event,
           ClickActivation activation);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

 private:
  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer self);

  void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const;
  void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const;
  void get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const;
  void event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const;

  [[nodiscard]] bool is_item(std::int32_t bus_id) const;
  [[nodiscard]] GVariant* properties(std::int32_t bus_id, const std::vector<std::string>& names) const;
  [[nodiscard]] GVariant* layout_node(std::int32_t bus_id, std::int32_t depth,
                                      const std::vector<std::string>& names) const;
  // Handles one event; false when the id names no item.
  bool handle_event(std::int32_t bus_id, const char* event_id);
  void item_changed(std::size_t index, MenuItemProperty property);

  GDBusConnection* connection_;  // kept alive by registration_
  std::vector<MenuItem> items_;
  MenuEventHandler on_menu_event_;
  ClickActivation activation_;
  std::uint32_t revision_ = 1;
  ObjectRegistration registration_;
};

}  // namespace velmo::framework::gtk
