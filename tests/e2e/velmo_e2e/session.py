"""A private desktop session: its own X display (Xvfb), D-Bus session bus, PulseAudio server
with a null sink as the default output, home and XDG directories (the machine's shared data
without its installed applications), and the fake default browser. Every process it starts is stopped when the session closes, also after a failure."""
import os
import shutil
import subprocess
import tempfile

from . import fake_browser
from .processes import ProcessGroups, wait_until

NULL_SINK = "e2e_null_sink"

# Variables passed through from the caller's environment: the sanitizers' options and
# nothing else, so the caller's display, bus, audio server and home never leak in.
_PASSED_THROUGH_PREFIXES = ("ASAN_", "UBSAN_", "LSAN_", "TSAN_")


class Session:
    def __init__(self, name="session", screen="1600x1200x24"):
        # Kept short: the bus and audio sockets live below it, and a socket path has at most 107 bytes.
        self.root = tempfile.mkdtemp(prefix=f"velmo-e2e-{name[:24]}-")
        self.processes = ProcessGroups()
        self._screen = screen
        self.display = None
        self.bus_address = None
        self.pulse_server = None
        self.browser = None
        self.env = {}
        self._names_used = {}

    # Lifecycle ------------------------------------------------------------------------------
    def __enter__(self):
        try:
            self._make_dirs()
            self._start_display()
            self._start_bus()
            self._start_pulse()
            self.browser = fake_browser.install(self)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.processes.stop_all()
        shutil.rmtree(self.root, ignore_errors=True)

    def unique_name(self, prefix):
        """prefix-1, prefix-2, ...: names for the log files of programs started in this session."""
        self._names_used[prefix] = self._names_used.get(prefix, 0) + 1
        return f"{prefix}-{self._names_used[prefix]}"

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    # Set-up ---------------------------------------------------------------------------------
    def _make_dirs(self):
        for name in ("home", "data", "config", "cache", "runtime", "logs"):
            os.makedirs(self.path(name), mode=0o700, exist_ok=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.path("home"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "XDG_DATA_DIRS": ":".join(_shared_data_without_applications(self.path("share"))),
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "GDK_BACKEND": "x11",
            # Keeps GSettings writes in memory instead of a dconf database in the private home.
            "GSETTINGS_BACKEND": "memory",
        }
        for key, value in os.environ.items():
            if key.startswith(_PASSED_THROUGH_PREFIXES):
                self.env[key] = value
        if _webkit_sandbox_needs_disabling():
            self.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"

    def _start_display(self):
        # -displayfd lets the server pick a free display number, so parallel runs never collide.
        read_end, write_end = os.pipe()
        try:
            _start_logged(self, "xvfb",
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self._screen, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = _read_line(read_end, timeout=60, what="Xvfb's display number")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display

    def _start_bus(self):
        read_end, write_end = os.pipe()
        try:
            _start_logged(self, "dbus",
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address=unix:path={self.path('runtime', 'bus')}", f"--print-address={write_end}"],
                pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.bus_address = _read_line(read_end, timeout=60, what="the session bus address")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_pulse(self):
        runtime = self.path("runtime", "pulse")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        socket_path = os.path.join(runtime, "native")
        script = self.path("pulse.pa")
        with open(script, "w", encoding="utf-8") as file:
            file.write(f"load-module module-native-protocol-unix socket={socket_path} auth-anonymous=1\n"
                       f"load-module module-null-sink sink_name={NULL_SINK}\n"
                       f"set-default-sink {NULL_SINK}\n")
        self.env["PULSE_RUNTIME_PATH"] = runtime
        self.env["PULSE_STATE_PATH"] = self.path("home", "pulse-state")
        self.env["PULSE_SERVER"] = f"unix:{socket_path}"
        _start_logged(self, "pulseaudio",
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=info", "--log-time=1", "-F", script])
        wait_until(lambda: self.pactl("info", check=False).returncode == 0, timeout=60,
                   interval=0.1, what="the PulseAudio server")

    # Helpers for cases ----------------------------------------------------------------------
    def run(self, argv, timeout=60, check=True, **kwargs):
        """Runs a short-lived client (xprop, pactl, paplay...) inside the session."""
        return subprocess.run(argv, env=self.env, timeout=timeout, check=check, capture_output=True,
                              text=True, **kwargs)

    def pactl(self, *args, check=True):
        return self.run(["pactl", *args], check=check)

    def screenshot(self, path):
        """Writes a PNG of the whole display to path and returns path."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.run(["import", "-display", self.display, "-window", "root", path])
        return path

    def bus_name_has_owner(self, name):
        from gi.repository import Gio, GLib  # python3-gi, Debian's
        connection = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        try:
            reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                         Gio.DBusCallFlags.NONE, 10000, None)
            return reply.unpack()[0]
        finally:
            connection.close_sync(None)


def _shared_data_without_applications(root):
    """The machine's shared data folders (icons, themes, MIME database, GSettings schemas...)
    as private folders of links, less their applications: the programs installed on the
    machine (a browser registered for https, a mail program) are never the session's."""
    folders = []
    for number, shared in enumerate(("/usr/local/share", "/usr/share")):
        folder = os.path.join(root, str(number))
        os.makedirs(folder, exist_ok=True)
        try:
            names = os.listdir(shared)
        except FileNotFoundError:
            names = []
        for name in names:
            if name != "applications":
                os.symlink(os.path.join(shared, name), os.path.join(folder, name))
        folders.append(folder)
    return folders


def _start_logged(session, name, argv, pass_fds=()):
    with open(session.path("logs", f"{name}.log"), "wb") as log:
        return session.processes.start(argv, env=session.env, stdout=log, stderr=subprocess.STDOUT,
                                       pass_fds=pass_fds)


def _read_line(fd, timeout, what):
    import select
    data = b""
    deadline_left = timeout
    while not data.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], deadline_left)
        if not ready:
            raise TimeoutError(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise RuntimeError(f"{what}: the process ended before writing it")
        data += chunk
    return data.decode().strip()


def _webkit_sandbox_needs_disabling():
    """A sandboxed WebKitGTK web process needs bubblewrap to create its namespaces, which
    containers that run the tests as root often forbid. The override is set only for root,
    and only where a bubblewrap probe shows that no sandbox can be built."""
    if os.geteuid() != 0:
        return False
    bwrap = shutil.which("bwrap")
    if bwrap is None:
        return True
    probe = subprocess.run([bwrap, "--ro-bind", "/", "/", "true"], capture_output=True)
    return probe.returncode != 0
