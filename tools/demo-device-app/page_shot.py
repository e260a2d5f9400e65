"""Shows one address in a plain WebKitGTK window (as the user's browser would show it) and
saves a screenshot of that window once the page has loaded and been painted (taken again, for
at most 30 s, while the picture is one flat colour). For the README's picture of the
stand-in sign-in page, which opens in the browser rather than in the shell.

Usage: /usr/bin/python3 page_shot.py ADDRESS CERT_PEM OUT_PNG WIDTH HEIGHT
(CERT_PEM: the development certificate, trusted for localhost in this window only)"""
import subprocess
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402 - after the version requirements


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    address, cert, out, width, height = argv[1], argv[2], argv[3], int(argv[4]), int(argv[5])
    context = WebKit2.WebContext.new_ephemeral()
    context.allow_tls_certificate_for_host(Gio.TlsCertificate.new_from_file(cert), "localhost")
    window = Gtk.Window()
    window.set_default_size(width, height)
    view = WebKit2.WebView.new_with_context(context)
    window.add(view)
    window.show_all()
    status = {"code": 1}

    deadline = {"at": 0.0}

    def shoot():
        window_id = str(window.get_window().get_xid())
        status["code"] = subprocess.run(["import", "-window", window_id, out]).returncode
        colours = subprocess.run(["identify", "-format", "%k", out], capture_output=True, text=True).stdout
        if status["code"] == 0 and int(colours or 0) <= 16:
            if time.monotonic() < deadline["at"]:
                return GLib.SOURCE_CONTINUE  # not painted yet
            print(f"the window still showed {colours} colours 30 s after the load", file=sys.stderr)
            status["code"] = 1
        Gtk.main_quit()
        return GLib.SOURCE_REMOVE

    def on_load_changed(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            deadline["at"] = time.monotonic() + 30
            GLib.timeout_add(300, shoot)

    def on_timeout():
        print("the page did not load within 30 s", file=sys.stderr)
        Gtk.main_quit()
        return GLib.SOURCE_REMOVE

    view.connect("load-changed", on_load_changed)
    GLib.timeout_add_seconds(30, on_timeout)
    view.load_uri(address)
    Gtk.main()
    sys.exit(status["code"])


if __name__ == "__main__":
    main(sys.argv)
