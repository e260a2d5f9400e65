"""The installed program as the desktop starts it: `cmake --install` into a private prefix,
the desktop's handler for velmo-desktop: links is the installed entry, and `gio open` on a
deep link starts the installed program on it, or hands it to the running one."""
import os
import re
import signal
import subprocess
import unittest

from velmo_e2e.case import E2ECase
from velmo_e2e.processes import pids_running, wait_until

SESSION = "0b5e6a52-7c1d-4a8e-9f3b-2d4c6e8a0f11"
BOOKING = "9F8E7D6C-5B4A-4321-8765-0FEDCBA98765"


class InstalledProgram(E2ECase):
    def gio_open(self, link):
        # The started program inherits gio's output: a log file, not a pipe that never closes.
        with open(self.session.path("logs", self.session.unique_name("gio-open") + ".log"), "wb") as log:
            subprocess.run(["gio", "open", link], env=self.session.env, stdout=log, stderr=log,
                           stdin=subprocess.DEVNULL, timeout=60, check=True)

    def test_gio_open_starts_the_installed_program_and_hands_a_second_link_over(self):
        build_dir = os.path.dirname(os.path.dirname(self.config.shell))
        prefix = self.session.path("prefix")
        subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True, capture_output=True)
        program = os.path.join(prefix, "bin", "velmo-desktop")
        # The programs gio starts are not children of the harness: stop them at the end.
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in pids_running(program)])

        self.session.env["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + ":" + self.session.env["XDG_DATA_DIRS"]
        self.session.run(["update-desktop-database", os.path.join(prefix, "share", "applications")])
        handler = self.session.run(["gio", "mime", "x-scheme-handler/velmo-desktop"]).stdout
        self.assertRegex(handler, r"Default application for .x-scheme-handler/velmo-desktop.: " +
                         re.escape(self.config.app_identifier + ".desktop"))

        self.gio_open(f"velmo-desktop://join?session={SESSION}")
        first = self.wait_for_device_app_page(predicate=lambda page: page.href == self.device_app.url(f"/?session={SESSION}"))
        wait_until(lambda: len(pids_running(program)) == 1, timeout=30, what="the installed program")
        running = pids_running(program)[0]
        with open(f"/proc/{running}/cmdline", "rb") as cmdline:
            self.assertEqual(cmdline.read().split(b"\0")[1], f"velmo-desktop://join?session={SESSION}".encode())

        with self.subTest("a second link goes to the running program"):
            self.wait_for_single_instance()
            self.gio_open(f"velmo-desktop://join?booking={BOOKING}")
            self.wait_for_device_app_page(after=first,
                                          predicate=lambda page: page.href == self.device_app.url(f"/?booking={BOOKING}"))
            # The second program hands its link over and ends; the first one keeps running.
            wait_until(lambda: pids_running(program) == [running], timeout=30, what="the second start to end")


if __name__ == "__main__":
    unittest.main()
