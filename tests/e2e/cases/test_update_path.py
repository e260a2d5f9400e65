"""The whole update path with real packages: the per-user installer of this build (in-app
updates on, a key pair of the build tree) installs it into the private home's ~/.local/bin
and the private XDG_DATA_HOME; the
installed program checks through the tray entry against a release server offering the
per-user installer of the same program with the version raised, signed with minisign;
the download is staged; after a quit the next start runs that installer passively, which
replaces the installation in place, telling the user so in a notification as it ends; and the
installer then opens the new version by itself."""
import base64
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase
from velmo_e2e.notification_host import NotificationHost
from velmo_e2e.processes import pids_running, pids_with_argument, wait_until
from velmo_e2e.release_server import ReleaseServer
from velmo_e2e.tray_host import TrayHost

UPDATE_LABELS = ("Check for updates", "Checking for updates\u2026", "Downloading update\u2026", "Update downloaded")


def installer_version(path):
    return re.fullmatch(r"velmo-desktop-(.+)-linux-x86_64\.run", os.path.basename(path)).group(1)


class OpenedProgram:
    """A program the harness did not start (the installer opened it), known by its pid."""

    def __init__(self, pid, session):
        self.pid = pid
        self.session = session

    def window(self, timeout=90):
        return x11.wait_for_window_of(self.session, self.pid, timeout)


class UpdatePath(E2ECase):
    def setUp(self):
        super().setUp()
        if not (self.config.update_test_installer and self.config.update_test_next_installer
                and self.config.download_host.count(":")):
            self.skipTest("no update test build (needs minisign at configure time and a download host with a port)")
        self.bin_dir = os.path.join(self.session.path("home"), ".local", "bin")
        self.data_dir = self.session.path("data")
        self.program = os.path.join(self.bin_dir, "velmo-desktop")
        self.updates_dir = os.path.join(self.session.path("data"), self.config.app_identifier, "updates")
        self.addCleanup(self.stop_what_the_installation_started)

    def stop_what_the_installation_started(self):
        """Installers run in a session of their own, and a program started from the installed
        path need not be the harness's child: stop both by what they run."""
        for installer in glob.glob(os.path.join(self.updates_dir, "velmo-installer-*.run")):
            for pid in pids_with_argument(installer):
                try:
                    os.killpg(pid, signal.SIGKILL)  # the installer leads its group: its tar and gzip too
                except OSError:
                    pass
        for pid in pids_running(self.program):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    # Helpers ------------------------------------------------------------------------------
    def publish(self, root, installer, version):
        """Puts `installer` on the release server as `version` with its minisign signature and
        the manifest naming it; returns (manifest, package bytes)."""
        folder = os.path.join(root, "download", "linux")
        os.makedirs(folder, exist_ok=True)
        name = os.path.basename(installer)
        package = os.path.join(folder, name)
        shutil.copyfile(installer, package)
        subprocess.run(["minisign", "-S", "-s", os.path.join(self.config.update_test_key_dir, "key.sec"),
                        "-m", package, "-x", package + ".minisig", "-t", f"timestamp:0\tversion:{version}"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(package + ".minisig", "rb") as file:
            signature = base64.b64encode(file.read()).decode()
        manifest = {"version": version, "notes": "A raised version", "platforms": {"linux-x86_64-run": {
            "url": f"https://{self.config.download_host}/download/linux/{name}", "signature": signature}}}
        with open(os.path.join(folder, "latest.json"), "w", encoding="utf-8") as file:
            json.dump(manifest, file, indent=2)
        with open(package, "rb") as file:
            return manifest, file.read()

    def update_boxes(self, program):
        return x11.windows_of_named(self.session, program.pid, "Velmo updates")

    def answer(self, program, keys, after=None):
        box = wait_until(lambda: [w for w in self.update_boxes(program) if w != after], 60, interval=0.2,
                         what="a Velmo updates box")[0]
        self.session.run(["xdotool", "windowfocus", "--sync", str(box), "key", keys])
        return box

    def tray(self):
        host = TrayHost(self.session.bus_address)
        self.addCleanup(host.close)
        item = host.wait_for_item()
        menu_path = host.item_properties(item)["Menu"]

        def entry(labels=UPDATE_LABELS):
            entries, _ = host.menu_layout(item, menu_path)
            return next((menu_id, properties) for menu_id, properties, _ in entries
                        if properties.get("label") in labels)

        return host, item, menu_path, entry

    def title(self, program):
        return x11.window_name(self.session, program.window())

    def installed_files(self):
        """The installation's files below ~/.local/bin and the data folders it writes to (the
        data home also holds the program's own data)."""
        roots = [self.bin_dir] + [os.path.join(self.data_dir, name) for name in ("applications", "icons", "metainfo")]
        return sorted(os.path.relpath(os.path.join(folder, name), self.session.root)
                      for root in roots for folder, _, names in os.walk(root) for name in names)

    def installed_text(self, version):
        return f"Velmo {version} is installed in {self.bin_dir} and {self.data_dir}."

    # The case -----------------------------------------------------------------------------
    def test_the_installed_program_updates_to_the_next_release_and_runs_it(self):
        current = installer_version(self.config.update_test_installer)
        following = self.config.update_test_next_version
        self.assertEqual(installer_version(self.config.update_test_next_installer), following)

        # Version A, installed as a user would: the real per-user installer, passive.
        installed = self.session.run([self.config.update_test_installer, "--passive"], timeout=120,
                                     cwd=self.session.path("home"), stdin=subprocess.DEVNULL)
        self.assertIn(self.installed_text(current), installed.stdout)
        files_of_a = self.installed_files()
        self.assertIn(os.path.relpath(self.program, self.session.root), files_of_a)
        inode_of_a = os.stat(self.program).st_ino

        root = self.session.path("release")
        manifest, package = self.publish(root, self.config.update_test_next_installer, following)
        server = ReleaseServer(self.config, root)
        self.addCleanup(server.close)
        package_path = f"/download/linux/{os.path.basename(self.config.update_test_next_installer)}"

        first = self.start_program([self.program], "installed-1")
        page = self.wait_for_device_app_page()
        self.assertEqual(self.title(first), f"Velmo {current} (build 27)")

        # "Check for updates", Yes to the offer, OK to "Quit and reopen…".
        host, item, menu_path, entry = self.tray()
        host.click(item, menu_path, entry()[0])
        offer = self.answer(first, "alt+y")
        self.answer(first, "Return", after=offer)
        wait_until(lambda: entry()[1].get("label") == "Update downloaded" and entry()[1].get("enabled", True), 120,
                   what="the entry labelled Update downloaded, enabled")
        staged = os.path.join(self.updates_dir, "pending")
        with open(staged, "rb") as file:
            self.assertEqual(file.read(), json.dumps(manifest, separators=(",", ":"), sort_keys=True).encode()
                             + b"\n" + package)
        self.assertEqual(server.requests, ["/download/linux/latest.json", package_path])
        self.assertNotIn("Velmo update check:", first.stderr())

        host.click(item, menu_path, entry(("Quit",))[0])
        self.assertEqual(first.wait(60), 0)
        host.close()

        # The next start runs the staged installer passively and ends with 0, before any window,
        # once it has told the desktop's notification service why.
        notifications = NotificationHost(self.session.bus_address)
        self.addCleanup(notifications.close)
        second = self.start_program([self.program], "installed-2")
        self.assertEqual(second.wait(90), 0)
        self.assertFalse(os.path.exists(staged))
        self.assertNotIn("Velmo staged update:", second.stderr())
        self.assertEqual(notifications.shown(), [{
            "app_name": "Velmo", "icon": self.config.app_identifier, "summary": "Velmo updates",
            "body": "Velmo is installing the update and will open again when it's done.",
            "desktop_entry": self.config.app_identifier}])
        # The installer writes to the program's standard output, which it inherited.
        wait_until(lambda: self.installed_text(following) in second.stdout(), 120,
                   interval=0.2, what="the installer to report the installation")
        # The version it opens removes the installer file as it starts, so it may be gone.
        for installer in glob.glob(os.path.join(self.updates_dir, "velmo-installer-*.run")):
            wait_until(lambda: not pids_with_argument(installer), 60, interval=0.2, what="the installer to end")

        with self.subTest("the installation is B's, replaced in place"):
            # The same files as before: nothing left over from the staging, nothing missing.
            self.assertEqual(self.installed_files(), files_of_a)
            self.assertNotEqual(os.stat(self.program).st_ino, inode_of_a)
            with open(self.program, "rb") as file:
                binary = file.read()
            self.assertIn(f'"version": "{following}"'.encode(), binary)
            self.assertNotIn(f'"version": "{current}"'.encode(), binary)
            with open(os.path.join(self.data_dir, "metainfo", self.config.app_identifier + ".metainfo.xml"),
                      encoding="utf-8") as file:
                self.assertIn(f'<release version="{following}"', file.read())
            with open(os.path.join(self.data_dir, "applications", self.config.app_identifier + ".desktop"),
                      encoding="utf-8") as file:
                self.assertIn(f'Exec="{self.program}" %u\n', file.read())

        # The installer opens the new version by itself; its own check finds nothing newer.
        self.wait_for_device_app_page(after=page)
        third = OpenedProgram(wait_until(lambda: pids_running(self.program), 60, what="the new version")[0],
                              self.session)
        self.assertEqual(self.title(third), f"Velmo {following} (build 27)")
        host, item, menu_path, entry = self.tray()
        host.click(item, menu_path, entry()[0])
        self.answer(third, "Return")  # "You're using the latest version of Velmo."
        wait_until(lambda: not self.update_boxes(third), 30, interval=0.2, what="the box to close")
        wait_until(lambda: entry()[1].get("enabled", True) is True, 30, what="the entry to be enabled")
        self.assertEqual(entry()[1].get("label"), "Check for updates")
        self.assertEqual(server.requests, ["/download/linux/latest.json", package_path, "/download/linux/latest.json"])
        # Its standard error is the installer's, which it inherited from the second start.
        self.assertNotIn("Velmo update check:", second.stderr())
        self.assertFalse(os.path.exists(staged))
        # That start also removed the installer the update had written out.
        self.assertEqual(glob.glob(os.path.join(self.updates_dir, "velmo-installer-*.run")), [])


if __name__ == "__main__":
    unittest.main()
