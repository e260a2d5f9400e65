"""The tray's update entry in a build whose updater key is blank (in-app updates off), as a
desktop panel and a user meet it: the click shows the "Velmo updates" box, the entry stays
disabled while the check runs, and comes back enabled with its label; a staged file that
waits from earlier is left alone at start."""
import os
import time
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until
from velmo_e2e.tray_host import TrayHost


class Updates(E2ECase):
    def update_boxes(self, shell):
        return [window for window in x11.windows_of(self.session, shell.pid)
                if x11.window_name(self.session, window) == "Velmo updates"]

    def test_with_updates_off_the_entry_says_so_and_a_staged_file_stays(self):
        staged = os.path.join(self.session.path("data"), self.config.app_identifier, "updates", "pending")
        os.makedirs(os.path.dirname(staged), exist_ok=True)
        with open(staged, "wb") as file:
            file.write(b'{"version":"9.0.0"}\npackage')

        shell, _ = self.start_shell_on_device_app()
        host = TrayHost(self.session.bus_address)
        self.addCleanup(host.close)
        item = host.wait_for_item()
        menu_path = host.item_properties(item)["Menu"]

        def update_entry():
            entries, _ = host.menu_layout(item, menu_path)
            return next(properties for _, properties, _ in entries
                        if properties.get("label") in ("Check for updates", "Checking for updates\u2026",
                                                       "Downloading update\u2026", "Update downloaded"))

        def entry_id():
            entries, _ = host.menu_layout(item, menu_path)
            return next(menu_id for menu_id, properties, _ in entries if properties.get("label") == "Check for updates")

        with self.subTest("the staged file is neither read nor deleted"):
            with open(staged, "rb") as file:
                self.assertEqual(file.read(), b'{"version":"9.0.0"}\npackage')

        update_id = entry_id()
        host.click(item, menu_path, update_id)
        box = wait_until(lambda: self.update_boxes(shell), 60, interval=0.2, what="the Velmo updates box")[0]
        with self.subTest("disabled while the box is open"):
            wait_until(lambda: update_entry().get("enabled", True) is False, 30, what="the entry to be disabled")
            self.assertEqual(update_entry().get("label"), "Check for updates")
            # A click that still arrives finds the check running and starts nothing.
            host.click(item, menu_path, update_id)

        # The user presses Return: OK, the box's only button.
        self.session.run(["xdotool", "windowfocus", "--sync", str(box), "key", "Return"])
        wait_until(lambda: not self.update_boxes(shell), 30, interval=0.2, what="the box to close")
        with self.subTest("enabled again with its label"):
            wait_until(lambda: update_entry().get("enabled", True) is True, 30, what="the entry to be enabled")
            self.assertEqual(update_entry().get("label"), "Check for updates")
        with self.subTest("one check, one box"):
            time.sleep(1)
            self.assertEqual(self.update_boxes(shell), [])
            self.assertNotIn("Velmo update check:", shell.stderr())
        self.assertTrue(shell.running())


if __name__ == "__main__":
    unittest.main()
