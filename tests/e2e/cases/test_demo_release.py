"""The demo release server (tools/demo-device-app/release-server.sh) against the build with
an updater key: signed with that key, its manifest and package pass the shell's checks, so
the tray's "Check for updates" offers the demo version, downloads and stages it, and the next
start runs the demo package, which says so and ends."""
import os
import subprocess
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.processes import wait_until
from velmo_e2e.tray_host import TrayHost

HERE = os.path.dirname(os.path.abspath(__file__))
RELEASE_SERVER = os.path.join(HERE, "..", "..", "..", "tools", "demo-device-app", "release-server.sh")


class DemoRelease(E2ECase):
    def update_boxes(self, shell):
        boxes = []
        for window in x11.windows_of(self.session, shell.pid):
            try:
                if x11.window_name(self.session, window) == "Velmo updates":
                    boxes.append(window)
            except subprocess.CalledProcessError:
                pass  # a box that closed between the listing and the look-up
        return boxes

    def test_the_tray_offers_stages_and_installs_the_demo_release(self):
        if not self.config.update_test_shell or not self.config.download_host.count(":"):
            self.skipTest("no update test build (needs minisign at configure time and a download host with a port)")
        build = os.path.dirname(os.path.dirname(self.config.shell))
        server = self.start_program(["bash", RELEASE_SERVER, build, "0.9.1", "--key-dir",
                                     self.config.update_test_key_dir], "demo-release-server")
        wait_until(lambda: "GET" in server.stdout() or "serving https://" in server.stdout(), 300, interval=0.2,
                   what="the demo release server")

        shell = self.start_program([self.config.update_test_shell], "velmo-desktop-update-test")
        self.wait_for_device_app_page()
        host = TrayHost(self.session.bus_address)
        self.addCleanup(host.close)
        item = host.wait_for_item()
        menu_path = host.item_properties(item)["Menu"]

        def entry(labels):
            entries, _ = host.menu_layout(item, menu_path)
            return next((menu_id, properties) for menu_id, properties, _ in entries
                        if properties.get("label") in labels)

        def answer(keys, after=None):
            box = wait_until(lambda: [w for w in self.update_boxes(shell) if w != after], 60, interval=0.2,
                             what="a Velmo updates box")[0]
            self.session.run(["xdotool", "windowfocus", "--sync", str(box), "key", keys])
            return box

        host.click(item, menu_path, entry(("Check for updates",))[0])
        offer = answer("alt+y")  # "Velmo 0.9.1 is available. Download it now?": Yes
        answer("Return", after=offer)  # "Quit and reopen Velmo when you're ready to install the update."
        wait_until(lambda: entry(("Update downloaded",))[1].get("enabled", True), 60,
                   what="the entry labelled Update downloaded, enabled")
        self.assertNotIn("Velmo update check:", shell.stderr())
        self.assertIn("GET /download/linux/latest.json 200", server.stdout())
        self.assertIn("GET /download/linux/velmo-desktop-0.9.1-linux-x86_64.run 200", server.stdout())

        host.click(item, menu_path, entry(("Quit",))[0])
        self.assertEqual(shell.wait(60), 0)
        again = self.start_program([self.config.update_test_shell], "velmo-desktop-update-test-2")
        self.assertEqual(again.wait(90), 0)
        self.assertNotIn("Velmo staged update:", again.stderr())
        wait_until(lambda: "Velmo demo update 0.9.1: the demo package ran with --passive" in again.stdout(), 30,
                   interval=0.2, what="the demo package's line")


if __name__ == "__main__":
    unittest.main()
