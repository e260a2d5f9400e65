/*
 * Plays the watcher and host side of a system tray on a given D-Bus bus, so a test can follow how
 * a tray item registers and can read and click its menu. A thread runs Loop::serve(), which
 * answers the watcher interface and records registrations and menu changes in two lists under one
 * mutex. Waiting methods block on the condition variable its handlers signal; reads and events are
 * synchronous D-Bus calls from the caller's thread over the same connection. Construction ends
 * once the bus has answered the name request, and destruction stops and joins the thread before
 * freeing the shared state.
 */
#include "framework/gtk/tray_host.h"

#include <gio/gio.h>

#include <cstdlib>
#include <future>
#include <string_view>
#include <utility>

namespace velmo::testing {

namespace {

// GDBus checks incoming calls against this description before the handlers run. They can therefore
// unpack arguments without testing types, and an undeclared method or property is refused without
// reaching them.
constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
)xml";

// Takes over one reference without adding its own, and accepts null. Strings fetched with "&s"
// point into the variant, so the owner must stay in scope for as long as they are used.
struct VariantOwner {
  explicit VariantOwner(GVariant* v) : variant(v) {}
  VariantOwner(const VariantOwner&) = delete;
  VariantOwner& operator=(const VariantOwner&) = delete;
  ~VariantOwner() {
    if (variant != nullptr) g_variant_unref(variant);
  }
  GVariant* variant;
};

// Borrows `array`; the caller still has to release it.
std::vector<IconPixmap> read_pixmaps(GVariant* array) {
  std::vector<IconPixmap> pixmaps;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
    gsize size = 0;
    // The pointer leads into `bytes`, so the pixels are copied into the vector before that
    // reference is dropped. An empty array gives size 0 and an empty vector.
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    pixmaps.push_back({width, height, std::vector<std::uint8_t>(data, data + size)});
    g_variant_unref(bytes);
  }
  return pixmaps;
}

// Unpacks one (ia{sv}av) menu node, which stays the caller's. Submenu entries are counted, not
// descended into.
MenuEntry read_entry(GVariant* node) {
  MenuEntry entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The key is borrowed from `properties`, while the value arrives with a reference of its own,
  // hence the single unref per round.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    const std::string_view name = key;
    // Every name is recorded, including those not interpreted below. A known property of an
    // unexpected type is listed here but leaves its field at the default.
    entry.property_names.emplace_back(key);
    if (name == "label" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      entry.label = g_variant_get_string(value, nullptr);
    } else if (name == "type" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      entry.type = g_variant_get_string(value, nullptr);
    } else if (name == "enabled" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      entry.enabled = g_variant_get_boolean(value) != FALSE;
    } else if (name == "visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      entry.visible = g_variant_get_boolean(value) != FALSE;
    }
    g_variant_unref(value);
  }
  entry.children = g_variant_n_children(children);
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

}  // namespace

// State shared between the serving thread and the threads that call TrayHost.
struct TrayHost::Loop {
  // A context of its own keeps the watcher's callbacks on the serving thread, away from a default
  // context the test may be running.
  GMainContext* context = g_main_context_new();
  GMainLoop* main_loop = g_main_loop_new(context, FALSE);
  // Set by the serving thread before it fulfils `ready`. The constructor waits for that, so later
  // callers can read the pointer without the mutex.
  GDBusConnection* connection = nullptr;
  std::thread thread;

  // Guards `registered` and `updates`; `changed` is signalled after either grows.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RegisteredItem> registered;
  std::vector<PropertyUpdate> updates;

  // The thread must have been joined by now: destroying a joinable std::thread ends the process.
  ~Loop() {
    g_main_loop_unref(main_loop);
    g_main_context_unref(context);
  }

  void serve(const std::string& address, std::promise<void>& ready) {
    // GDBus delivers callbacks to the context that is the thread's default at registration, so
    // this has to come before the object and the subscription are set up.
    g_main_context_push_thread_default(context);
    // Opens a private connection. The message-bus flag makes it greet the bus and receive a unique
    // name, without which the name request below couldn't work.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Ends the process, since the constructor would otherwise wait for a `ready` that is not
    // coming.
    if (connection == nullptr) std::abort();

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Loop::on_watcher_call, &Loop::on_watcher_property, nullptr, {}};
    const guint object = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description.
    g_dbus_node_info_unref(node);
    // No sender or path is given, so updates from any menu on the bus are received.
    const guint subscription = g_dbus_connection_signal_subscribe(
        connection, nullptr, "com.canonical.dbusmenu", "ItemsPropertiesUpdated", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Loop::on_properties_updated, this, nullptr);
    // The name comes last: by the time a client can see it, the object answers and the
    // subscription is in place.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4U /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) std::abort();
    g_variant_unref(reply);
    // `ready` lives on the constructor's stack and may be gone after this, so it must not be
    // touched again. The loop isn't running yet; calls arriving now wait in the context.
    ready.set_value();

    g_main_loop_run(main_loop);

    // Undone on the same thread, with handlers removed before the connection closes and the
    // context popped by the thread that pushed it.
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_context_pop_thread_default(context);
  }

  static void on_watcher_call(GDBusConnection* self_connection, const gchar* sender, const gchar* /*path*/,
                              const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      RegisteredItem item =
          service[0] == '/' ? RegisteredItem{sender, service} : RegisteredItem{service, "/StatusNotifierItem"};
      // The signal is built before the item is moved into the list, which would empty its strings.
      g_dbus_connection_emit_signal(self_connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered",
                                    g_variant_new("(s)", (item.bus_name + item.object_path).c_str()), nullptr);
      {
        std::lock_guard lock(loop.mutex);
        loop.registered.push_back(std::move(item));
      }
      loop.changed.notify_all();
    }
    // The host method has no other effect and also ends here. Without a reply its caller would
    // wait until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_watcher_property(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                                       const gchar* /*interface*/, const gchar* property, GError** /*error*/,
                                       gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    const std::string_view name = property;
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    // Of the declared properties only the item list is left. Its entries join bus name and path,
    // for example ":1.7/Item", in the same form as the signal.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE_STRING_ARRAY);
    std::lock_guard lock(loop.mutex);
    for (const RegisteredItem& item : loop.registered) {
      g_variant_builder_add(&items, "s", (item.bus_name + item.object_path).c_str());
    }
    return g_variant_builder_end(&items);
  }

  static void on_properties_updated(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                                    const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters,
                                    gpointer self) {
    auto& loop = *static_cast<Loop*>(self);
    GVariant* updated = nullptr;
    // "@" yields a new reference to the changed properties; the null skips the list of removed
    // ones.
    g_variant_get(parameters, "(@a(ia{sv})@a(ias))", &updated, nullptr);
    std::vector<PropertyUpdate> received;
    GVariantIter iter;
    g_variant_iter_init(&iter, updated);
    gint32 id = 0;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(i@a{sv})", &id, &properties)) {
      PropertyUpdate update;
      update.id = id;
      const gchar* label = nullptr;
      gboolean enabled = FALSE;
      // A property that is missing or has another type leaves the update's field untouched. The
      // label is borrowed, so it is copied before `properties` is released.
      if (g_variant_lookup(properties, "label", "&s", &label)) update.label = label;
      if (g_variant_lookup(properties, "enabled", "b", &enabled)) update.enabled = enabled != FALSE;
      received.push_back(std::move(update));
      g_variant_unref(properties);
    }
    g_variant_unref(updated);
    {
      std::lock_guard lock(loop.mutex);
      // The whole signal is added under one lock, so a waiter sees all of its entries or none, in
      // the order they arrived.
      loop.updates.insert(loop.updates.end(), received.begin(), received.end());
    }
    loop.changed.notify_all();
  }

  // Consumes floating `parameters` and returns a reference the caller must release, or null on an
  // error, a timeout or a reply of another type. Callers can therefore unpack by format without
  // further checks. It blocks the calling thread, so the item must be served by another thread or
  // process.
  GVariant* call(const RegisteredItem& item, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const char* reply_type) const {
    return g_dbus_connection_call_sync(connection, item.bus_name.c_str(), path, interface, method, parameters,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  }
};

TrayHost::TrayHost(const std::string& bus_address) : loop_(std::make_unique<Loop>()) {
  std::promise<void> ready;
  auto started = ready.get_future();
  // The address is copied into the thread, but `ready` is passed by reference; the wait below
  // keeps it in scope until it is fulfilled.
  loop_->thread = std::thread([this, bus_address, &ready] { loop_->serve(bus_address, ready); });
  started.wait();
}

TrayHost::~TrayHost() {
  // An idle source quits the loop even if it has not started running yet.
  GSource* quit = g_idle_source_new();
  // Calling g_main_loop_quit() directly before the loop starts would be lost, because starting it
  // marks it as running again. Queued as a source, the quit waits for the loop's first round.
  g_source_set_callback(
      quit,
      [](gpointer main_loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
        return G_SOURCE_REMOVE;
      },
      loop_->main_loop, nullptr);
  // Attaching to the context from this thread also wakes the loop if it is asleep in a poll.
  g_source_attach(quit, loop_->context);
  g_source_unref(quit);
  loop_->thread.join();
}

// `index` counts from zero, so 0 waits for the first registration and 1 for the second. An item
// that registered earlier is returned at once, as a copy made under the lock.
std::optional<RegisteredItem> TrayHost::wait_for_registration(std::size_t index, std::chrono::seconds wait) {
  std::unique_lock lock(loop_->mutex);
  if (!loop_->changed.wait_for(lock, wait, [&] { return loop_->registered.size() > index; })) return std::nullopt;
  return loop_->registered[index];
}

// Counts calls, not distinct items: one that registers twice counts twice, and nothing is removed
// when an item goes.
std::size_t TrayHost::registrations() {
  std::lock_guard lock(loop_->mutex);
  return loop_->registered.size();
}

std::optional<ItemProperties> TrayHost::read_item(const RegisteredItem& item) {
  GVariant* reply = loop_->call(item, item.object_path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                                g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  if (reply == nullptr) return std::nullopt;
  const VariantOwner owner(reply);
  // The child comes with its own reference, hence a second owner. The strings read below point
  // into it and are copied into the result.
  GVariant* all = g_variant_get_child_value(reply, 0);
  const VariantOwner all_owner(all);
  ItemProperties properties;
  const gchar* text = nullptr;
  gboolean flag = FALSE;
  if (g_variant_lookup(all, "Id", "&s", &text)) properties.id = text;
  if (g_variant_lookup(all, "Category", "&s", &text)) properties.category = text;
  if (g_variant_lookup(all, "Status", "&s", &text)) properties.status = text;
  if (g_variant_lookup(all, "Title", "&s", &text)) properties.title = text;
  // "&o" matches an object path only; a plain string here would leave menu_path at its default.
  if (g_variant_lookup(all, "Menu", "&o", &text)) properties.menu_path = text;
  if (g_variant_lookup(all, "ItemIsMenu", "b", &flag)) properties.item_is_menu = flag != FALSE;
  // Null when the property is absent or has another type; otherwise a new reference, released
  // after copying.
  if (GVariant* pixmaps = g_variant_lookup_value(all, "IconPixmap", G_VARIANT_TYPE("a(iiay)"))) {
    properties.icon_pixmaps = read_pixmaps(pixmaps);
    g_variant_unref(pixmaps);
  }
  if (GVariant* tooltip = g_variant_lookup_value(all, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    GVariant* pixmaps = nullptr;
    const gchar* title = nullptr;
    // The nulls skip the icon name and the descriptive text. The title is borrowed from `tooltip`,
    // so it is copied before the release.
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, &pixmaps, &title, nullptr);
    properties.tooltip_title = title;
    properties.tooltip_pixmaps = read_pixmaps(pixmaps);
    g_variant_unref(pixmaps);
    g_variant_unref(tooltip);
  }
  return properties;
}

std::optional<std::uint32_t> TrayHost::menu_version(const RegisteredItem& item, const std::string& menu_path) {
  GVariant* reply = loop_->call(item, menu_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), "(v)");
  if (reply == nullptr) return std::nullopt;
  const VariantOwner owner(reply);
  GVariant* value = nullptr;
  // Unboxes the inner value with its own reference. A variant can hold any type, so the type is
  // tested before reading, and a mismatch gives the same nullopt as a failed call.
  g_variant_get(reply, "(v)", &value);
  const VariantOwner value_owner(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(value);
}

std::optional<MenuLayout> TrayHost::read_menu(const RegisteredItem& item, const std::string& menu_path) {
  // Asks for the tree below the root, id 0, with depth -1 for all levels and an empty name list
  // for all properties.
  GVariant* reply = loop_->call(item, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (reply == nullptr) return std::nullopt;
  const VariantOwner owner(reply);
  MenuLayout layout;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &layout.revision, &root);
  const VariantOwner root_owner(root);
  GVariant* root_properties = g_variant_get_child_value(root, 1);
  const gchar* display = nullptr;
  // Copied at once, because the string belongs to `root_properties`, released on the next line.
  if (g_variant_lookup(root_properties, "children-display", "&s", &display)) layout.children_display = display;
  g_variant_unref(root_properties);
  GVariant* children = g_variant_get_child_value(root, 2);
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // Each child is boxed in a variant; "v" takes it out as a node read_entry() can unpack. Only the
  // first level becomes entries.
  while (g_variant_iter_next(&iter, "v", &child)) {
    layout.items.push_back(read_entry(child));
    g_variant_unref(child);
  }
  g_variant_unref(children);
  return layout;
}

std::optional<std::string> TrayHost::menu_label(const RegisteredItem& item, const std::string& menu_path,
                                                std::int32_t id) {
  GVariant* reply = loop_->call(item, menu_path.c_str(), "com.canonical.dbusmenu", "GetProperty",
                                g_variant_new("(is)", id, "label"), "(v)");
  if (reply == nullptr) return std::nullopt;
  const VariantOwner owner(reply);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const VariantOwner value_owner(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return std::nullopt;
  // The string is built before the owners release the variant it is read from.
  return std::string(g_variant_get_string(value, nullptr));
}

// True means that the item answered the call, not that the event had an effect. The payload is an
// empty string and the timestamp 0.
bool TrayHost::send_event(const RegisteredItem& item, const std::string& menu_path, std::int32_t id,
                          const std::string& event) {
  GVariant* reply = loop_->call(item, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, event.c_str(), g_variant_new_string(""), 0U), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<std::vector<std::int32_t>> TrayHost::send_clicks(const RegisteredItem& item, const std::string& menu_path,
                                                               const std::vector<std::int32_t>& ids) {
  GVariantBuilder events;
  // Stating the full array type lets an empty `ids` still produce a valid, empty array.
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  for (const std::int32_t id : ids) {
    g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_string(""), 0U);
  }
  GVariant* reply = loop_->call(item, menu_path.c_str(), "com.canonical.dbusmenu", "EventGroup",
                                g_variant_new("(a(isvu))", &events), "(ai)");
  if (reply == nullptr) return std::nullopt;
  const VariantOwner owner(reply);
  std::vector<std::int32_t> errors;
  GVariantIter* iter = nullptr;
  // "ai" allocates an iterator, freed below. It runs over the ids the item reports as errors, so
  // an empty result means it reported none, while nullopt means the call failed.
  g_variant_get(reply, "(ai)", &iter);
  gint32 id = 0;
  while (g_variant_iter_next(iter, "i", &id)) errors.push_back(id);
  g_variant_iter_free(iter);
  return errors;
}

// `count` is a total since construction, as the list isn't cleared: after two updates, waiting for
// one more takes 3. On a timeout the updates so far are returned, so callers check the size. One
// signal can carry several updates, so there may be more than asked for.
std::vector<PropertyUpdate> TrayHost::wait_for_property_updates(std::size_t count, std::chrono::seconds wait) {
  std::unique_lock lock(loop_->mutex);
  loop_->changed.wait_for(lock, wait, [&] { return loop_->updates.size() >= count; });
  return loop_->updates;
}

}  // namespace velmo::testing
