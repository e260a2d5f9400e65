#include "framework/notification.h"

#include <gio/gio.h>

#include <string>

#include "framework/gtk/gobject_ptr.h"

namespace velmo::framework {

namespace {

using gtk::GObjectPtr;

// How long the call waits for the notification service; one that does not answer in time
// is given up on, and the program goes on as if it had shown nothing.
constexpr gint kNotifyTimeoutMs = 3000;

}  // namespace

// The Desktop Notifications service on the session bus, called directly and waited for:
// GNotification sends without waiting, and the program may end right after.
bool show_notification(std::string_view app_name, std::string_view app_identifier, std::string_view summary,
                       std::string_view body) {
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const std::string name(app_name);
  const std::string identifier(app_identifier);
  const std::string summary_text(summary);
  const std::string body_text(body);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier.c_str()));
  // Application name, no notification to replace, the entry's icon, the texts, no actions,
  // the hints, and the desktop's own display time.
  const gchar* const no_actions[] = {nullptr};
  GVariant* parameters = g_variant_new("(susss^asa{sv}i)", name.c_str(), 0U, identifier.c_str(), summary_text.c_str(),
                                       body_text.c_str(), no_actions, &hints, -1);
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, nullptr);
  return reply != nullptr;
}

}  // namespace velmo::framework
