"""The demo device app in the real shell: run.sh without a display (its own Xvfb, sound
server and stand-in browser) with the page clicking through its tour. The page reports
script errors, unhandled rejections and Content-Security-Policy violations to the demo
server, and run.sh fails when there were any; the tour's summary shows that sound arrived
through the command scheme that the page's policy allows, and that the sign-in came back
from the stand-in provider page; the shell started on a deep link shows its target. While
hearing runs, every chunk that arrived is drawn; once hearing is stopped, the page asks for
no animation frames.
Nothing may appear on standard error (the shell's, WebKit's and the servers')."""
import os
import re
import subprocess
import tempfile
import unittest

from velmo_e2e import config as config_module
from velmo_e2e.pictures import close_to, pixel, size_and_colours
from velmo_e2e.port_lock import PortLock

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "..", "tools", "demo-device-app", "run.sh")
SESSION = "0b5d2C41-9e7a-4f3b-8c6d-2a1e9f7b3c5d"
# What the page draws at 380 x 600 in the dark colour scheme: the page's background in the
# corner, the logo's blue inside the logo (at 14..49 x 43..78, below the narrow header's
# padding).
KNOWN_PIXELS = (
    ("page background", (5, 5), (0x12, 0x15, 0x1B)),
    ("logo", (22, 51), (0x2F, 0x6F, 0xDF)),
    ("logo", (42, 71), (0x2F, 0x6F, 0xDF)),
)


class DemoPage(unittest.TestCase):
    def test_tour_on_a_deep_link_hears_the_tone_and_signs_in_without_page_problems(self):
        config = config_module.load()
        build = os.path.dirname(os.path.dirname(config.shell))
        with PortLock(config.device_app_port), tempfile.TemporaryDirectory(prefix="velmo-e2e-demo-page-") as home:
            screenshot = os.path.join(home, "dark-narrow.png")
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
                   "XDG_RUNTIME_DIR": home}
            result = subprocess.run(
                ["bash", RUN, build, "--screenshot-and-exit", "--screenshot", screenshot, "--window-size", "380x600",
                 "--color-scheme", "dark", "--tour", "hearing,sign-in,stop,rest",
                 "--link", f"velmo-desktop://join?session={SESSION}"],
                env=env, capture_output=True, text=True, timeout=400, start_new_session=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            # The shell, WebKit and the servers print nothing when all is well.
            self.assertEqual(result.stderr, "")
            tour = re.search(r"^tour: chunks=(?P<chunks>\d+) drawn=(?P<drawn>\w+) sign-in=(?P<sign_in>\w+) "
                             r"hearing=(?P<hearing>\w+) frames-at-rest=(?P<frames>\d+) problems=(?P<problems>\d+) "
                             r"query=(?P<query>\S+)$", result.stdout, re.M)
            self.assertIsNotNone(tour, result.stdout)
            self.assertGreater(int(tour["chunks"]), 0, "no sound chunk reached the page")
            self.assertEqual(tour["drawn"], "all", "chunks that arrived were not drawn")
            self.assertEqual(tour["sign_in"], "resolved", "the sign-in did not resolve")
            self.assertEqual(tour["hearing"], "stopped")
            self.assertEqual(tour["frames"], "0", "the page asked for animation frames after hearing stopped")
            self.assertEqual(tour["problems"], "0")
            self.assertEqual(tour["query"], f"?session={SESSION}")
            size, colours = size_and_colours(screenshot)
            self.assertEqual(size, (380, 600))
            self.assertGreater(colours, 64, "hardly any colours: the page was not painted")
            for what, (x, y), colour in KNOWN_PIXELS:
                with self.subTest(what=what, at=(x, y)):
                    found = pixel(screenshot, x, y)
                    self.assertTrue(close_to(found, colour), f"{what} at {(x, y)} is {found}, expected about {colour}")


if __name__ == "__main__":
    unittest.main()
