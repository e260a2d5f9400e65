#include "framework/gtk/status_notifier_item.h"

#include <string_view>
#include <utility>

namespace velmo::framework::gtk {

namespace {

constexpr const char* kInterfaceName = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospectionXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>
)xml";

// The element type has to be spelled out, as an empty array has no child to infer it from.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Public so that make_unique can call it, yet the Key parameter keeps outside code from building
// an item that was not exported.
StatusNotifierItem::StatusNotifierItem(Key /*key*/, StatusNotifierItemProperties properties)
    : properties_(std::move(properties)) {}

Expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::export_item(
    GDBusConnection* connection, StatusNotifierItemProperties properties) {
  auto item = std::make_unique<StatusNotifierItem>(Key(), std::move(properties));
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::on_method_call, &StatusNotifierItem::on_get_property, nullptr, {}};
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospectionXml, &error);
  g_assert_no_error(error);
  const guint id = g_dbus_connection_register_object(connection, kObjectPath,
                                                     g_dbus_node_info_lookup_interface(node, kInterfaceName), &vtable,
                                                     item.get(), nullptr, &error);
  if (id == 0) return Unexpected(std::string(error->message));
  item->registration_ = ObjectRegistration(connection, id);
  return item;
}

GVariant* StatusNotifierItem::pixmaps() const {
  if (!properties_.pixmap) return no_pixmaps();
  const IconPixmap& pixmap = *properties_.pixmap;
  // Copies the bytes, so the variant does not depend on the item once it is returned. For ARGB32
  // the array has to hold width * height * 4 bytes, 1936 for a 22 by 22 icon.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
  // The @ makes the format take the finished byte array as one value, along with its floating
  // reference.
  GVariant* entry = g_variant_new("(ii@ay)", pixmap.width, pixmap.height, bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
}

void StatusNotifierItem::on_method_call(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                        const gchar* /*object_path*/, const gchar* /*interface_name*/,
                                        const gchar* method_name, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto& item = *static_cast<StatusNotifierItem*>(self);
  if (g_strcmp0(method_name, "ProvideXdgActivationToken") == 0) {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    std::string provided = token == nullptr ? "" : token;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (item.properties_.on_activation_token) item.properties_.on_activation_token(std::move(provided));
    return;
  }
  // Clicks and scrolling on the icon itself do nothing: the menu is the item's only
  // interaction (ItemIsMenu), and hosts open it themselves.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                                              const gchar* /*object_path*/, const gchar* /*interface_name*/,
                                              const gchar* property_name, GError** error, gpointer self) {
  const auto& item = *static_cast<const StatusNotifierItem*>(self);
  const StatusNotifierItemProperties& properties = item.properties_;
  // A string_view makes the comparisons below compare characters and not pointers.
  const std::string_view property = property_name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(properties.id.c_str());
  if (property == "Title") return g_variant_new_string(properties.title.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return item.pixmaps();
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (property == "ToolTip") {
    // pixmaps() is called afresh because the new tuple consumes the floating variant it returns.
    return g_variant_new("(s@a(iiay)ss)", "", item.pixmaps(), properties.title.c_str(), "");
  }
  if (property == "ItemIsMenu") return g_variant_new_boolean(TRUE);
  // menu_path must be a valid object path, beginning with a slash; GLib treats anything else as a
  // programming error.
  if (property == "Menu") return g_variant_new_object_path(properties.menu_path.c_str());
  // GDBus expects an error to be set whenever the getter returns null.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

}  // namespace velmo::framework::gtk
