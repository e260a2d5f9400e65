"""Looking at and acting on the session's X display the way a user or window manager would."""
import ctypes
import ctypes.util
import re

from .processes import wait_until


def visible_windows(session):
    """Ids of the mapped top-level windows that have a name (xdotool's view of "windows")."""
    result = session.run(["xdotool", "search", "--onlyvisible", "--name", "."], check=False)
    return [int(line) for line in result.stdout.split()]


def windows_of(session, pid):
    result = session.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
    return [int(line) for line in result.stdout.split()]


def wait_for_window_of(session, pid, timeout=90):
    return wait_until(lambda: windows_of(session, pid), timeout, interval=0.2,
                      what=f"a visible window of process {pid}")[0]


def window_name(session, window):
    return session.run(["xdotool", "getwindowname", str(window)]).stdout.rstrip("\n")


def windows_of_named(session, pid, name):
    """The visible windows of process pid whose name is `name`. A window that closes while
    they are looked at (a message box just answered) is left out, not an error."""
    found = []
    for window in windows_of(session, pid):
        result = session.run(["xdotool", "getwindowname", str(window)], check=False)
        if result.returncode == 0 and result.stdout.rstrip("\n") == name:
            found.append(window)
    return found


def window_size(session, window):
    result = session.run(["xwininfo", "-id", str(window)])
    width = int(re.search(r"Width: (\d+)", result.stdout).group(1))
    height = int(re.search(r"Height: (\d+)", result.stdout).group(1))
    return width, height


def size_hints(session, window):
    """The WM_NORMAL_HINTS text xprop prints (minimum size and the like)."""
    return session.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"]).stdout


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client_message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(session, window):
    """Asks the window to close as a window manager does when the user clicks its close
    button: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (ICCCM 4.2.8.1)."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(session.display.encode())
    if not display:
        raise RuntimeError(f"cannot open display {session.display}")
    try:
        event = _Event()
        message = event.client_message
        message.type = 33  # ClientMessage
        message.send_event = 1
        message.display = display
        message.window = window
        message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        message.format = 32
        message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        message.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)
