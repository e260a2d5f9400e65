// The tray icon exported over D-Bus as org.kde.StatusNotifierItem: its identity, title,
// tooltip, pixmap and menu. ItemIsMenu is true, so hosts open the menu on a left click as
// on a right click; the item has no click actions of its own, and takes the activation
// token a host provides for a click.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/gdbus_handles.h"
#include "support/expected.h"
#include "support/unique_function.h"

namespace velmo::framework::gtk {

struct IconPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;  // ARGB32 in network byte order
};

struct StatusNotifierItemProperties {
  std::string id;
  std::string title;  // also the tooltip's title
  std::optional<IconPixmap> pixmap;
  std::string menu_path;
  // Called with the activation token a host hands over for the click it is about to send
  // (ProvideXdgActivationToken, Wayland hosts).
  UniqueFunction<void(std::string token)> on_activation_token;
};

class StatusNotifierItem {
 public:
  static constexpr const char* kObjectPath = "/StatusNotifierItem";

  // Exports the item on `connection`. Fails with GDBus's message.
  [[nodiscard]] static Expected<std::unique_ptr<StatusNotifierItem>, std::string> export_item(
      GDBusConnection* connection, StatusNotifierItemProperties properties);

  class Key {
    friend class StatusNotifierItem;
    Key() = default;
  };
  StatusNotifierItem(Key key, StatusNotifierItemProperties properties);
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                             const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                                   const gchar* interface_name, const gchar* property_name, GError** error,
                                   gpointer self);
  [[nodiscard]] GVariant* pixmaps() const;

  StatusNotifierItemProperties properties_;
  ObjectRegistration registration_;
};

}  // namespace velmo::framework::gtk
