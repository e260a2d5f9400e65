"""The tray's update entry as a desktop panel and a user meet it. In the build whose updater
key is blank (in-app updates off) the click shows the "Velmo updates" box, the entry stays
disabled while the check runs and comes back enabled with its label, and a staged file that
waits from earlier is left alone at start. In the build with a key, a check against a
release server on the download host downloads, verifies and stages a signed release; the
next start runs its installer and ends with status 0."""
import base64
import json
import os
import subprocess
import time
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until
from velmo_e2e.release_server import ReleaseServer
from velmo_e2e.tray_host import TrayHost


# Prints the role and name of every top-level accessible of the program with pid argv[1] that
# the accessibility bus shows, one per line, as a screen reader meets them.
READ_WINDOWS = """
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    if app is None or app.get_process_id() != int(sys.argv[1]):
        continue
    for w in range(app.get_child_count()):
        window = app.get_child_at_index(w)
        if window is not None:
            print(window.get_role_name() + "\t" + window.get_name())
"""


class Updates(E2ECase):
    def update_boxes(self, shell):
        return x11.windows_of_named(self.session, shell.pid, "Velmo updates")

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
        with self.subTest("over the window, and named by its title"):
            transient = self.session.run(["xprop", "-id", str(box), "WM_TRANSIENT_FOR"]).stdout
            self.assertIn(hex(shell.window()), transient)
            windows = self.session.run(["/usr/bin/python3", "-I", "-c", READ_WINDOWS, str(shell.pid)], check=False)
            self.assertEqual(windows.returncode, 0, windows.stderr)
            self.assertIn("alert\tVelmo updates", windows.stdout.splitlines())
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


    def test_a_check_stages_a_signed_release_and_the_next_start_installs_it(self):
        if not self.config.update_test_shell or not self.config.download_host.count(":"):
            self.skipTest("no update test build (needs minisign at configure time and a download host with a port)")
        key_dir = self.config.update_test_key_dir
        root = self.session.path("release")
        os.makedirs(os.path.join(root, "download", "linux"))
        marker = self.session.path("installer-ran")
        installer = (f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{marker}.part'\nmv '{marker}.part' '{marker}'\n").encode()
        package = os.path.join(root, "download", "linux", "velmo-desktop-1.0.0-linux-x86_64.run")
        with open(package, "wb") as file:
            file.write(installer)
        subprocess.run(["minisign", "-S", "-s", os.path.join(key_dir, "key.sec"), "-m", package, "-x",
                        package + ".minisig", "-t", "timestamp:0\tversion:1.0.0"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(package + ".minisig", "rb") as file:
            signature = base64.b64encode(file.read()).decode()
        manifest = {"version": "1.0.0", "notes": "Things", "platforms": {"linux-x86_64-run": {
            "url": f"https://{self.config.download_host}/download/linux/velmo-desktop-1.0.0-linux-x86_64.run",
            "signature": signature}}}
        with open(os.path.join(root, "download", "linux", "latest.json"), "w", encoding="utf-8") as file:
            json.dump(manifest, file, indent=2)
        server = ReleaseServer(self.config, root)
        self.addCleanup(server.close)

        shell = self.start_program([self.config.update_test_shell], "velmo-desktop-update-test")
        self.wait_for_device_app_page()
        host = TrayHost(self.session.bus_address)
        self.addCleanup(host.close)
        item = host.wait_for_item()
        menu_path = host.item_properties(item)["Menu"]

        def entry(labels=("Check for updates", "Checking for updates\u2026", "Downloading update\u2026",
                          "Update downloaded")):
            entries, _ = host.menu_layout(item, menu_path)
            return next((menu_id, properties) for menu_id, properties, _ in entries if properties.get("label") in labels)

        def answer(keys, after=None):
            box = wait_until(lambda: [w for w in self.update_boxes(shell) if w != after], 60, interval=0.2,
                             what="a Velmo updates box")[0]
            self.session.run(["xdotool", "windowfocus", "--sync", str(box), "key", keys])
            return box

        update_id, _ = entry()
        host.click(item, menu_path, update_id)
        offer = answer("alt+y")  # the offer: Yes
        answer("Return", after=offer)  # "Quit and reopen Velmo when you're ready to install the update."
        wait_until(lambda: entry()[1].get("label") == "Update downloaded" and entry()[1].get("enabled", True), 60,
                   what="the entry labelled Update downloaded, enabled")
        staged = os.path.join(self.session.path("data"), self.config.app_identifier, "updates", "pending")
        with open(staged, "rb") as file:
            self.assertEqual(file.read(), json.dumps(manifest, separators=(",", ":"), sort_keys=True).encode()
                             + b"\n" + installer)
        self.assertEqual(server.requests, ["/download/linux/latest.json",
                                           "/download/linux/velmo-desktop-1.0.0-linux-x86_64.run"])

        host.click(item, menu_path, entry(("Quit",))[0])
        self.assertEqual(shell.wait(60), 0)

        # The next start consumes the staged file and runs its installer, before any window.
        again = self.start_program([self.config.update_test_shell], "velmo-desktop-update-test-2")
        self.assertEqual(again.wait(90), 0)
        wait_until(lambda: os.path.exists(marker), 30, interval=0.2, what="the installer to run")
        with open(marker, encoding="utf-8") as file:
            # Passive, and to open the installed version once this start has ended.
            self.assertEqual(file.read(), f"--passive\n--restart-after\n{again.pid}\n")
        self.assertFalse(os.path.exists(staged))
        self.assertNotIn("Velmo staged update:", again.stderr())


if __name__ == "__main__":
    unittest.main()
