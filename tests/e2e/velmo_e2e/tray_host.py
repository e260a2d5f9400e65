"""A desktop panel of the test's own on the session bus: it is the StatusNotifierWatcher,
takes item registrations, reads an item's properties and its com.canonical.dbusmenu layout,
and clicks menu items by sending the menu's "clicked" event, as a panel does."""
import threading

from .bus_service import BusService
from .processes import wait_until

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


class TrayHost(BusService):
    def __init__(self, bus_address):
        self._lock = threading.Lock()
        self._registered = []  # (bus name, object path)
        super().__init__(bus_address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", WATCHER_XML)

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._lock:
                self._registered.append(item)
        invocation.return_value(None)

    def _on_get_property(self, connection, sender, path, interface, name):
        GLib = self._GLib
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        with self._lock:
            return GLib.Variant("as", [bus + path for bus, path in self._registered])

    # Calls from the test -------------------------------------------------------------------
    def wait_for_item(self, timeout=90):
        """The first registered item as (bus name, object path)."""
        def first():
            with self._lock:
                return self._registered[0] if self._registered else None
        return wait_until(first, timeout, interval=0.1, what="a StatusNotifierItem registration")

    def _call(self, bus_name, path, interface, method, parameters, reply_type):
        return self.connection.call_sync(bus_name, path, interface, method, parameters,
                                         self._GLib.VariantType(reply_type), self._Gio.DBusCallFlags.NONE,
                                         30000, None).unpack()

    def item_properties(self, item):
        """All org.kde.StatusNotifierItem properties, unpacked to Python values."""
        bus_name, path = item
        return self._call(bus_name, path, "org.freedesktop.DBus.Properties", "GetAll",
                          self._GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]

    def menu_layout(self, item, menu_path):
        """[(id, properties)] of the root's children, in order; the root's properties."""
        bus_name, _ = item
        revision, (root_id, root_properties, children) = self._call(
            bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
            self._GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child[0], child[1], child[2]) for child in children], root_properties

    def provide_activation_token(self, item, token):
        """What a Wayland panel does before it sends a click: hands the item the click's token."""
        bus_name, path = item
        self._call(bus_name, path, "org.kde.StatusNotifierItem", "ProvideXdgActivationToken",
                   self._GLib.Variant("(s)", (token,)), "()")

    def click(self, item, menu_path, menu_id):
        bus_name, _ = item
        self._call(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                   self._GLib.Variant("(isvu)", (menu_id, "clicked", self._GLib.Variant("s", ""), 0)), "()")
