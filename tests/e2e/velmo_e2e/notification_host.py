"""The desktop's notification service of the test's own on the session bus: it owns
org.freedesktop.Notifications, as a desktop's notification daemon does, answers Notify with a
new id and records what each notification asked to show."""
import threading

from .bus_service import BusService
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


class NotificationHost(BusService):
    def __init__(self, bus_address):
        self._lock = threading.Lock()
        self._shown = []  # dicts of what each Notify call asked for
        super().__init__(bus_address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         NOTIFICATIONS_XML)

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

    def shown(self):
        with self._lock:
            return list(self._shown)
