"""The tray icon and its menu as a desktop panel meets them on the session bus: the panel
comes up after the window (the icon appears then), reads the item and its menu, and clicks
the items: "Open" brings the window forward, "Check for updates" changes nothing yet,
"Quit" ends the program with status 0, also while a hearing runs."""
import re
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until
from velmo_e2e.tray_host import TrayHost

TITLE = "Velmo 0.1.2 (build 27)"


def stacking_order(session):
    """Top-level window ids from bottom to top, as the X server stacks them."""
    tree = session.run(["xwininfo", "-root", "-children"]).stdout
    listed = [int(match, 16) for match in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.MULTILINE)]
    return list(reversed(listed))  # xwininfo lists the top-most child first


def focused_window(session):
    return int(session.run(["xdotool", "getwindowfocus", "-f"]).stdout.strip())


class Tray(E2ECase):
    def start_panel(self):
        host = TrayHost(self.session.bus_address)
        self.addCleanup(host.close)
        return host

    def test_panel_shows_the_menu_and_its_items_act(self):
        shell, page = self.start_shell_on_device_app()
        window = shell.window()
        # The desktop's panel starts after the program: the icon appears then.
        host = self.start_panel()
        item = host.wait_for_item()
        properties = host.item_properties(item)
        with self.subTest("item"):
            self.assertEqual(properties["Title"], TITLE)
            self.assertEqual(properties["ToolTip"][2], TITLE)
            self.assertEqual(x11.window_name(self.session, window), properties["Title"])
            self.assertEqual(properties["Category"], "ApplicationStatus")
            self.assertEqual(properties["Status"], "Active")
            self.assertTrue(properties["ItemIsMenu"])
            pixmaps = properties["IconPixmap"]
            self.assertEqual(len(pixmaps), 1)
            width, height, argb = pixmaps[0]
            self.assertEqual(len(argb), width * height * 4)
            self.assertGreater(width, 0)

        menu_path = properties["Menu"]
        entries, root = host.menu_layout(item, menu_path)
        with self.subTest("menu"):
            self.assertEqual(root.get("children-display"), "submenu")
            self.assertEqual([entry[1].get("label") for entry in entries],
                             ["Open " + TITLE, "Check for updates", "Quit"])
            for _, entry_properties, children in entries:
                self.assertEqual(entry_properties.get("type", "standard"), "standard")
                self.assertTrue(entry_properties.get("enabled", True))
                self.assertEqual(children, [])
        ids = {entry[1]["label"]: entry[0] for entry in entries}

        with self.subTest("open brings the window forward"):
            # xmessage names no process on its window, so its window is the one that is new.
            before = set(x11.visible_windows(self.session))
            self.start_program(["xmessage", "-geometry", "1600x1200+0+0", "covering window"], "cover")
            cover_window = wait_until(lambda: sorted(set(x11.visible_windows(self.session)) - before), 60,
                                      interval=0.2, what="the covering window")[0]
            self.session.run(["xdotool", "windowraise", str(cover_window), "windowfocus", "--sync",
                              str(cover_window)])
            order = stacking_order(self.session)
            self.assertLess(order.index(window), order.index(cover_window))
            host.click(item, menu_path, ids["Open " + TITLE])
            wait_until(lambda: stacking_order(self.session).index(window) >
                       stacking_order(self.session).index(cover_window),
                       30, what="the window above the covering one")
            wait_until(lambda: focused_window(self.session) == window, 30, what="the window to take the focus")

        with self.subTest("open presents the window with the activation the panel provided"):
            # As a Wayland panel does; on X11 the token becomes the window's startup id.
            host.provide_activation_token(item, "velmo-e2e-panel-token")
            host.click(item, menu_path, ids["Open " + TITLE])
            wait_until(lambda: "velmo-e2e-panel-token" in self.session.run(
                ["xprop", "-id", str(window), "_NET_STARTUP_ID"], check=False).stdout,
                30, interval=0.2, what="the window's _NET_STARTUP_ID")

        with self.subTest("check for updates"):
            host.click(item, menu_path, ids["Check for updates"])
            entries_after, _ = host.menu_layout(item, menu_path)
            self.assertTrue(shell.running())
            self.assertEqual([entry[1].get("label") for entry in entries_after],
                             ["Open " + TITLE, "Check for updates", "Quit"])

        with self.subTest("quit while a hearing runs"):
            started = page.invoke("call_sound_start", {}, channels=("onSound",))
            self.assertEqual(started["outcome"], "resolved", started)
            host.click(item, menu_path, ids["Quit"])
            self.assertEqual(shell.wait(60), 0)

    def test_closing_the_window_ends_the_program_with_the_tray_shown(self):
        shell, _ = self.start_shell_on_device_app()
        host = self.start_panel()
        item = host.wait_for_item()
        self.assertEqual(host.item_properties(item)["Title"], TITLE)
        shell.close_window()
        # The icon does not keep the program alive; the window's closing ends it normally.
        self.assertEqual(shell.wait(60), 0)


if __name__ == "__main__":
    unittest.main()
