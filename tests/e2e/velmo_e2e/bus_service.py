"""A service of the test's own on the session bus: it owns one bus name and serves one object
(the first interface of its introspection XML) from a thread of its own, on a main context of
its own, until close(). Subclasses answer calls in _on_call and, where the interface has
properties, _on_get_property."""
import threading


class BusService:
    def __init__(self, bus_address, bus_name, object_path, interface_xml):
        from gi.repository import Gio, GLib  # python3-gi, Debian's
        self._Gio, self._GLib = Gio, GLib
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        ready = threading.Event()
        self._failure = None
        self._thread = threading.Thread(target=self._serve,
                                        args=(bus_address, bus_name, object_path, interface_xml, ready),
                                        daemon=True)
        self._thread.start()
        ready.wait(60)
        if self._failure:
            raise self._failure

    # The service's own thread --------------------------------------------------------------
    def _serve(self, bus_address, bus_name, object_path, interface_xml, ready):
        Gio, GLib = self._Gio, self._GLib
        self._context.push_thread_default()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            info = Gio.DBusNodeInfo.new_for_xml(interface_xml).interfaces[0]
            registration = self.connection.register_object(object_path, info, self._on_call,
                                                           self._on_get_property, None)
            self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", GLib.Variant("(su)", (bus_name, 4)),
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
        raise NotImplementedError

    def _on_get_property(self, connection, sender, path, interface, name):
        return None

    # Calls from the test -------------------------------------------------------------------
    def close(self):
        source = self._GLib.idle_source_new()
        source.set_callback(lambda *args: self._loop.quit())
        source.attach(self._context)
        self._thread.join(30)
