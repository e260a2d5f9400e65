#include "framework/gtk/dbus_menu.h"

#include <algorithm>
#include <utility>

#include "framework/gtk/webview_window_gtk.h"

namespace velmo::framework::gtk {

namespace {

constexpr const char* kInterfaceName = "com.canonical.dbusmenu";
constexpr std::int32_t kRootId = 0;

constexpr const char* kIntrospectionXml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>
)xml";

// In dbusmenu labels an underscore marks the access key and "__" stands for a literal
// underscore; the items have no access keys, so every underscore is literal.
// Text that is not UTF-8 is shown with replacement characters rather than not at all.
std::string dbusmenu_label(const std::string& text) {
  // A string variant must hold valid UTF-8, so the repair comes before the label reaches
  // g_variant_new_string.
  g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string label;
  label.reserve(text.size());
  // Going byte by byte cannot split a character, since in UTF-8 the byte of '_' never occurs
  // inside a multi-byte sequence. "save_as" comes out as "save__as".
  for (const char* c = valid; *c != '\0'; ++c) {
    label += *c;
    if (*c == '_') label += '_';
  }
  return label;
}

// The "&s" format lends a pointer into the variant; emplace_back copies the text, so the list
// stays valid after the variant is released.
std::vector<std::string> string_list(GVariant* strings) {
  std::vector<std::string> list;
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) list.emplace_back(text);
  return list;
}

// Keeps the order and any duplicates of the caller's ids and checks none of them; the callers do
// that with is_item.
std::vector<std::int32_t> id_list(GVariant* ids) {
  std::vector<std::int32_t> list;
  GVariantIter iter;
  g_variant_iter_init(&iter, ids);
  gint32 id = 0;
  while (g_variant_iter_next(&iter, "i", &id)) list.push_back(id);
  return list;
}

// An empty list of names is a request for every property, not for none.
bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Answering uses up the invocation, so a caller must return straight after this and not reply
// again.
void return_unknown_item(GDBusMethodInvocation* invocation, std::int32_t bus_id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item with id %d",
                                        bus_id);
}

GDBusInterfaceInfo* interface_info() {
  // Parsed once per export; GDBus keeps its own reference while the object is registered.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospectionXml, &error);
  g_assert_no_error(error);
  return g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(node, kInterfaceName));
}

}  // namespace

DbusMenu::DbusMenu(Key /*key*/, GDBusConnection* connection, std::vector<MenuItem> items,
                   MenuEventHandler on_menu_event, ClickActivation activation)
    : connection_(connection),
      items_(std::move(items)),
      on_menu_event_(std::move(on_menu_event)),
      activation_(std::move(activation)) {}

Expected<std::unique_ptr<DbusMenu>, std::string> DbusMenu::export_menu(GDBusConnection* connection,
                                                                       std::vector<MenuItem> items,
                                                                       MenuEventHandler on_menu_event,
                                                                       ClickActivation activation) {
  auto menu =
      std::make_unique<DbusMenu>(Key(), connection, std::move(items), std::move(on_menu_event), std::move(activation));
  static const GDBusInterfaceVTable vtable = {&DbusMenu::on_method_call, &DbusMenu::on_get_property, nullptr, {}};
  GDBusInterfaceInfo* info = interface_info();
  g_autoptr(GError) error = nullptr;
  const guint id =
      g_dbus_connection_register_object(connection, kObjectPath, info, &vtable, menu.get(), nullptr, &error);
  g_dbus_interface_info_unref(info);
  if (id == 0) return Unexpected(std::string(error->message));
  menu->registration_ = ObjectRegistration(connection, id);
  for (std::size_t index = 0; index < menu->items_.size(); ++index) {
    menu->items_[index].state()->on_changed = [self = menu.get(), index](MenuItemProperty property) {
      self->item_changed(index, property);
    };
  }
  return menu;
}

DbusMenu::~DbusMenu() {
  // The handlers hold a plain pointer to this menu; one left behind in an item state that outlives
  // the menu would call into a destroyed object.
  for (const MenuItem& item : items_) item.state()->on_changed = nullptr;
}

// With three items, 1, 2 and 3 pass while -1, 0 and 4 fail. The test for 1 comes first, so a
// negative id is never converted to a huge unsigned value. The root fails too and must be allowed
// separately.
bool DbusMenu::is_item(std::int32_t bus_id) const {
  return bus_id >= 1 && static_cast<std::size_t>(bus_id) <= items_.size();
}

GVariant* DbusMenu::properties(std::int32_t bus_id, const std::vector<std::string>& names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (bus_id == kRootId) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&builder);
  }
  const MenuItem::State& item = *items_[static_cast<std::size_t>(bus_id - 1)].state();
  if (wanted(names, "type")) g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("standard"));
  if (wanted(names, "label")) {
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(dbusmenu_label(item.text).c_str()));
  }
  if (wanted(names, "enabled")) g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  if (wanted(names, "visible")) g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&builder);
}

GVariant* DbusMenu::layout_node(std::int32_t bus_id, std::int32_t depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A depth of -1 asks for every level; the items themselves have no children.
  if (bus_id == kRootId && depth != 0) {
    for (std::size_t index = 0; index < items_.size(); ++index) {
      g_variant_builder_add(&children, "v", layout_node(static_cast<std::int32_t>(index + 1), depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", bus_id, properties(bus_id, names), &children);
}

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  gint32 parent = 0;
  gint32 depth = 0;
  GVariant* names_variant = nullptr;
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_variant);
  const VariantRef names_owner(names_variant);
  if (parent != kRootId && !is_item(parent)) return return_unknown_item(invocation, parent);
  const std::vector<std::string> names = string_list(names_variant);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@(ia{sv}av))", revision_, layout_node(parent, depth, names)));
}

void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  GVariant* ids_variant = nullptr;
  GVariant* names_variant = nullptr;
  g_variant_get(parameters, "(@ai@as)", &ids_variant, &names_variant);
  const VariantRef ids_owner(ids_variant);
  const VariantRef names_owner(names_variant);
  std::vector<std::int32_t> ids = id_list(ids_variant);
  if (ids.empty()) {
    // No ids asks for every item.
    for (std::size_t index = 0; index < items_.size(); ++index) ids.push_back(static_cast<std::int32_t>(index + 1));
  }
  const std::vector<std::string> names = string_list(names_variant);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
  for (const std::int32_t id : ids) {
    if (id == kRootId || is_item(id)) g_variant_builder_add(&builder, "(i@a{sv})", id, properties(id, names));
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
}

void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  gint32 id = 0;
  const gchar* name = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &name);
  if (id != kRootId && !is_item(id)) return return_unknown_item(invocation, id);
  const VariantRef all(properties(id, {name}));
  const VariantRef value(g_variant_lookup_value(all.get(), name, nullptr));
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "menu item %d has no property %s", id, name);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

bool DbusMenu::handle_event(std::int32_t bus_id, const char* event_id) {
  if (!is_item(bus_id)) return bus_id == kRootId;
  // "hovered", "opened" and "closed" need nothing; a click is the item's action. A
  // disabled item takes no clicks, whatever a host sends.
  const MenuItem& item = items_[static_cast<std::size_t>(bus_id - 1)];
  if (g_strcmp0(event_id, "clicked") == 0 && item.state()->enabled && on_menu_event_) on_menu_event_(item.id());
  return true;
}

void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* event_id = nullptr;
  guint32 timestamp = 0;
  g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, &timestamp);
  if (!is_item(id) && id != kRootId) return return_unknown_item(invocation, id);
  // Answer first: the handler may end the program.
  const std::string event_name = event_id;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A window the click brings forward presents itself with the click's activation.
  const std::string token = activation_ ? activation_(timestamp) : std::string();
  with_activation_token(token, [&] { handle_event(id, event_name.c_str()); });
}

void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* events_variant = nullptr;
  g_variant_get(parameters, "(@a(isvu))", &events_variant);
  const VariantRef events_owner(events_variant);
  std::vector<std::pair<std::int32_t, std::string>> events;
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  GVariantIter iter;
  g_variant_iter_init(&iter, events_variant);
  gint32 id = 0;
  const gchar* event_id = nullptr;
  bool any_known = false;
  while (g_variant_iter_next(&iter, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
    if (is_item(id) || id == kRootId) {
      events.emplace_back(id, event_id);
      any_known = true;
    } else {
      g_variant_builder_add(&errors, "i", id);
    }
  }
  if (!any_known && g_variant_n_children(events_variant) > 0) {
    g_variant_builder_clear(&errors);
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "none of the events names a menu item");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  for (const auto& [bus_id, name] : events) handle_event(bus_id, name.c_str());
}

void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  GVariant* ids_variant = nullptr;
  g_variant_get(parameters, "(@ai)", &ids_variant);
  const VariantRef ids_owner(ids_variant);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  for (const std::int32_t id : id_list(ids_variant)) {
    if (id != kRootId && !is_item(id)) g_variant_builder_add(&errors, "i", id);
  }
  // The menu is built in full up front, so nothing ever needs an update before showing.
  GVariant* no_updates = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aiai)", no_updates, &errors));
}

void DbusMenu::item_changed(std::size_t index, MenuItemProperty property) {
  ++revision_;
  const auto bus_id = static_cast<std::int32_t>(index + 1);
  const std::vector<std::string> names = {property == MenuItemProperty::label ? "label" : "enabled"};
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add(&updated, "(i@a{sv})", bus_id, properties(bus_id, names));
  g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kInterfaceName, "ItemsPropertiesUpdated",
                                g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
}

void DbusMenu::on_method_call(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*object_path*/,
                              const gchar* /*interface_name*/, const gchar* method_name, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
  auto& menu = *static_cast<DbusMenu*>(self);
  const std::string_view method = method_name;
  if (method == "GetLayout") return menu.get_layout(parameters, invocation);
  if (method == "GetGroupProperties") return menu.get_group_properties(parameters, invocation);
  if (method == "GetProperty") return menu.get_property(parameters, invocation);
  if (method == "Event") return menu.event(parameters, invocation);
  if (method == "EventGroup") return menu.event_group(parameters, invocation);
  if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (id != kRootId && !menu.is_item(id)) return return_unknown_item(invocation, id);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  }
  if (method == "AboutToShowGroup") return menu.about_to_show_group(parameters, invocation);
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                        method_name);
}

// Needs no menu, as the values are the same for each one. Their types must match the XML, and a
// null return must come with `error` set.
GVariant* DbusMenu::on_get_property(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                    const gchar* /*object_path*/, const gchar* /*interface_name*/,
                                    const gchar* property_name, GError** error, gpointer /*self*/) {
  const std::string_view property = property_name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

}  // namespace velmo::framework::gtk
