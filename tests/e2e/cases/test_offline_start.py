"""A start while the device app cannot be reached: the window shows the shell's own page (the
product's name, what happened, "Try again") instead of the webview's error text, loads the
device app by itself once the server is back, and F5, Ctrl+R and a second start without a
link load it again."""
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until

# Prints role and name of every accessible whose name is one of the load-failure page's
# texts, one per line, as a screen reader finds them; with the argument "press", also
# presses "Try again" through its accessible action, as assistive technology does.
READ_PAGE = """
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

WANTED = ("Velmo can't reach the device app", "Try again")

def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        name = node.get_name()
        if name in WANTED:
            print(node.get_role_name() + "\\t" + name)
            if name == "Try again" and sys.argv[1:] == ["press"]:
                node.get_action_iface().do_action(0)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)
    except Exception:
        return

desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    if app is not None:
        walk(app)
"""

PAGE_SEEN = ["heading\tVelmo can't reach the device app", "push button\tTry again"]


class OfflineStart(E2ECase):
    def stop_device_app(self):
        self.device_app.stop_with_connections()
        self.servers._origins.remove(self.device_app)

    def start_device_app(self):
        self.servers.device_app = self.servers.https(self.config.device_app_host, self.config.device_app_port)

    def failure_page_shown(self, *argument):
        result = self.session.run(["/usr/bin/python3", "-I", "-c", READ_PAGE, *argument], check=False)
        return sorted(set(result.stdout.splitlines())) == PAGE_SEEN

    def press(self, shell, keys):
        self.session.run(["xdotool", "windowfocus", "--sync", str(shell.window()), "key", keys])

    def test_the_failure_page_and_every_way_back(self):
        self.stop_device_app()
        shell = self.start_shell()
        shell.window()
        wait_until(self.failure_page_shown, 60, interval=0.5, what="the load-failure page")
        self.session.screenshot(self.session.path("logs", "load-failure-page.png"))

        with self.subTest("the device app loads by itself once its server is back"):
            self.start_device_app()
            page = self.wait_for_device_app_page(timeout=60)
            self.assertEqual(page.href, self.device_app.url("/"))

        with self.subTest("Ctrl+R loads the page again"):
            self.press(shell, "ctrl+r")
            page = self.wait_for_device_app_page(after=page, timeout=30)

        with self.subTest("F5 with the server gone shows the page; a second start loads it again"):
            self.stop_device_app()
            self.press(shell, "F5")
            wait_until(self.failure_page_shown, 60, interval=0.5, what="the load-failure page after F5")
            self.start_device_app()
            second = self.start_shell(name="second-start")
            self.assertEqual(second.wait(), 0)
            page = self.wait_for_device_app_page(after=page, timeout=20)
            self.assertEqual(page.href, self.device_app.url("/"))

        with self.subTest("Try again loads it"):
            self.stop_device_app()
            self.press(shell, "ctrl+r")
            wait_until(self.failure_page_shown, 60, interval=0.5, what="the load-failure page after Ctrl+R")
            self.start_device_app()
            self.assertTrue(self.failure_page_shown("press"))
            page = self.wait_for_device_app_page(after=page, timeout=20)
            self.assertEqual(page.href, self.device_app.url("/"))
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
