"""The desktop's notification service of the test's own on the session bus: it owns
org.freedesktop.Notifications, as a desktop's notification daemon does, answers Notify with a
new id and records what each notification asked to show."""
import threading

from .processes import wait_until

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


class NotificationHost:
    def __init__(self, bus_address):
        from gi.repository import Gio, GLib  # python3-gi, Debian's
        self._Gio, self._GLib = Gio, GLib
        self._lock = threading.Lock()
        self._shown = []  # dicts of what each Notify call asked for
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        ready = threading.Event()
        self._failure = None
        self._thread = threading.Thread(target=self._serve, args=(bus_address, ready), daemon=True)
        self._thread.start()
        ready.wait(60)
        if self._failure:
            raise self._failure

    def _serve(self, bus_address, ready):
        Gio, GLib = self._Gio, self._GLib
        self._context.push_thread_default()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
            registration = self.connection.register_object("/org/freedesktop/Notifications", info, self._on_call,
                                                           None, None)
            self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", GLib.Variant("(su)", ("org.freedesktop.Notifications", 4)),
                                      GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
        except Exception as error:  # reported to the constructor
            self._failure = error
            ready.set()
            self._context.pop_thread_default()
            return
        ready.set()
        self._loop.run()
        self.connection.unregister_object(registration)
        self.connection.close_sync(None)
        self._context.pop_thread_default()

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        GLib = self._GLib
        if method == "Notify":
            app_name, _, icon, summary, body, _, hints, _ = parameters.unpack()
            with self._lock:
                self._shown.append({"app_name": app_name, "icon": icon, "summary": summary, "body": body,
                                    "desktop_entry": hints.get("desktop-entry")})
                number = len(self._shown)
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("velmo-e2e", "test", "0", "1.2")))

    def close(self):
        source = self._GLib.idle_source_new()
        source.set_callback(lambda *args: self._loop.quit())
        source.attach(self._context)
        self._thread.join(30)

    def shown(self):
        with self._lock:
            return list(self._shown)
