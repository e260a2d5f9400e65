#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "framework/gtk/dbus_menu.h"
#include "framework/gtk/gdbus_handles.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/icon_pixmap.h"
#include "framework/menu_item_state.h"
#include "framework/gtk/status_notifier_item.h"
#include "framework/tray.h"

namespace velmo::framework {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// A private connection to the session bus, so that the tray's names and objects go with
// it and the bus closing never ends the process (as it would for the shared singleton).
gtk::GObjectPtr<GDBusConnection> connect_to_session_bus() {
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return {};
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  return gtk::GObjectPtr<GDBusConnection>::adopt(connection);
}

// The well-known name hosts expect of an item: "org.kde.StatusNotifierItem-PID-N". N is
// taken from the connection's unique name, which no other connection on the bus has.
std::string item_service_name(GDBusConnection* connection) {
  std::string unique = g_dbus_connection_get_unique_name(connection);
  std::replace_if(
      unique.begin(), unique.end(), [](char c) { return c == ':' || c == '.'; }, '_');
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + unique;
}

std::optional<TrayError> check_options(const TrayIconOptions& options) {
  if (!g_utf8_validate(options.tooltip.data(), static_cast<gssize>(options.tooltip.size()), nullptr)) {
    return TrayError{"the tray tooltip is not UTF-8"};
  }
  if (options.image && !gtk::argb32_pixels(*options.image)) {
    return TrayError{"the tray image's pixel buffer does not match its size"};
  }
  const std::vector<MenuItem>& items = options.menu.items();
  for (std::size_t index = 0; index < items.size(); ++index) {
    const MenuItem& item = items[index];
    const auto same_id = [&](const MenuItem& other) { return other.id() == item.id(); };
    if (std::any_of(items.begin() + static_cast<std::ptrdiff_t>(index) + 1, items.end(), same_id)) {
      return TrayError{"the tray menu holds the id \"" + item.id() + "\" twice"};
    }
    if (item.state()->on_changed) return TrayError{"the menu item \"" + item.id() + "\" is in another tray menu"};
  }
  return std::nullopt;
}

class StatusNotifierTray final : public TrayIcon {
 public:
  StatusNotifierTray() = default;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;
  ~StatusNotifierTray() override {
    // The name and the watch go before the objects they announce, the objects before the
    // connection that carries them.
    watcher_watch_ = {};
    name_ = {};
    item_.reset();
    menu_.reset();
  }

  Expected<void, TrayError> show(TrayIconOptions options) {
    connection_ = connect_to_session_bus();
    // Without a session bus no desktop can show the icon; the program works without it.
    if (!connection_) return {};
    auto menu = gtk::DbusMenu::export_menu(connection_.get(), options.menu.items(), std::move(options.on_menu_event),
                                           [this](std::uint32_t timestamp) { return click_activation(timestamp); });
    if (!menu) return Unexpected(TrayError{"could not export the tray menu: " + menu.error()});
    menu_ = std::move(menu).value();

    gtk::StatusNotifierItemProperties properties;
    service_name_ = item_service_name(connection_.get());
    const char* program = g_get_prgname();
    properties.id = program != nullptr ? program : service_name_;
    properties.title = options.tooltip;
    properties.menu_path = gtk::DbusMenu::kObjectPath;
    properties.on_activation_token = [this](std::string token) { provided_token_ = std::move(token); };
    if (options.image) {
      properties.pixmap =
          gtk::IconPixmap{static_cast<std::int32_t>(options.image->width),
                          static_cast<std::int32_t>(options.image->height), *gtk::argb32_pixels(*options.image)};
    }
    auto item = gtk::StatusNotifierItem::export_item(connection_.get(), std::move(properties));
    if (!item) return Unexpected(TrayError{"could not export the tray icon: " + item.error()});
    item_ = std::move(item).value();

    name_ = gtk::BusNameOwnership(g_bus_own_name_on_connection(connection_.get(), service_name_.c_str(),
                                                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr,
                                                               nullptr, nullptr));
    // The icon appears whenever a watcher is (or later becomes) present on the bus, and
    // again after a desktop's panel restarts.
    watcher_watch_ = gtk::BusNameWatch(
        g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &StatusNotifierTray::on_watcher_appeared, nullptr, this, nullptr));
    return {};
  }

 private:
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* /*name*/, const gchar* name_owner,
                                  gpointer self) {
    const auto& tray = *static_cast<const StatusNotifierTray*>(self);
    // A watcher that refuses the item leaves the icon hidden; nothing else to do.
    g_dbus_connection_call(connection, name_owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray.service_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  }

  // The activation for a menu click: the token the host provided for it (a Wayland host
  // does so just before it sends the click), else, from an X11 host, the click's time as a
  // startup id that carries only that time (GTK's "_TIME<time>" form); used once.
  std::string click_activation(std::uint32_t timestamp) {
    std::string token = std::exchange(provided_token_, std::string());
    if (token.empty() && timestamp != 0) token = "_TIME" + std::to_string(timestamp);
    return token;
  }

  std::string provided_token_;
  gtk::GObjectPtr<GDBusConnection> connection_;
  std::unique_ptr<gtk::DbusMenu> menu_;
  std::unique_ptr<gtk::StatusNotifierItem> item_;
  std::string service_name_;
  gtk::BusNameOwnership name_;
  gtk::BusNameWatch watcher_watch_;
};

}  // namespace

Expected<std::unique_ptr<TrayIcon>, TrayError> TrayIcon::create(TrayIconOptions options) {
  if (auto error = check_options(options)) return Unexpected(std::move(*error));
  auto tray = std::make_unique<StatusNotifierTray>();
  if (auto shown = tray->show(std::move(options)); !shown) return Unexpected(shown.error());
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace velmo::framework
