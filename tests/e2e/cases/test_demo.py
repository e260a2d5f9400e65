"""The run command's headless path: tools/demo-device-app/run.sh without a display starts
its own Xvfb, the demo server and the shell, and saves a screenshot once the page has been
painted. The picture must show the page (not one flat colour, not a half-drawn window), and
the run must stop every process of the shell before it removes its private folders. A page
at rest (loaded, nothing happening) asks for no animation frames: it draws only when
something changed."""
import os
import re
import signal
import subprocess
import tempfile
import unittest

from velmo_e2e import config as config_module
from velmo_e2e.pictures import close_to, pixel, size_and_colours
from velmo_e2e.port_lock import PortLock

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "..", "tools", "demo-device-app", "run.sh")

# What the demo page draws at the default window size in the light colour scheme, by place:
# the page's background in the top-left corner and the logo's blue inside the logo (at
# 32..67 x 27..62 in the header).
KNOWN_PIXELS = (
    ("page background", (5, 5), (0xF3, 0xF5, 0xF8)),
    ("logo", (40, 35), (0x2F, 0x6F, 0xDF)),
    ("logo", (60, 55), (0x2F, 0x6F, 0xDF)),
)


def processes_in_session(session_id):
    """The process ids of the running (not ended) processes of that session."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[3]) == session_id:
            found.append(int(entry))
    return found


class DemoRunCommand(unittest.TestCase):
    def assert_shows_the_demo_page(self, screenshot, size):
        found_size, colours = size_and_colours(screenshot)
        self.assertEqual(found_size, size, "the window's size")
        # A blank or flat window has one colour; the page's text and cards have hundreds.
        self.assertGreater(colours, 64, "hardly any colours: the page was not painted")
        for what, (x, y), colour in KNOWN_PIXELS:
            with self.subTest(what=what, at=(x, y)):
                found = pixel(screenshot, x, y)
                self.assertTrue(close_to(found, colour), f"{what} at {(x, y)} is {found}, expected about {colour}")

    def test_headless_run_saves_a_screenshot_of_the_painted_demo_page_at_rest(self):
        config = config_module.load()
        build = os.path.dirname(os.path.dirname(config.shell))
        screenshot = os.path.join(build, "demo-device-app.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        with PortLock(config.device_app_port), tempfile.TemporaryDirectory(prefix="velmo-e2e-demo-") as home:
            # An empty temporary folder of its own, so that what the run leaves there shows.
            tmp = os.path.join(home, "tmp")
            os.mkdir(tmp)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8", "TMPDIR": tmp,
                   "XDG_RUNTIME_DIR": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                   "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
            # The tour's only step counts the animation frames the page asks for during 3 s.
            # The run leads a session of its own: whatever it started and left running still
            # belongs to that session when it has exited.
            run = subprocess.Popen(["bash", RUN, build, "--screenshot-and-exit", "--tour", "rest"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
            try:
                stdout, stderr = run.communicate(timeout=300)
                left = processes_in_session(run.pid)
            finally:
                for pid in processes_in_session(run.pid):
                    os.kill(pid, signal.SIGKILL)
            result = subprocess.CompletedProcess(run.args, run.returncode, stdout, stderr)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(left, [], "processes of the run still ran after it exited")
            # Nothing on standard error: no process of the shell was still writing into the
            # private folders (its caches) when the run removed them.
            self.assertEqual(result.stderr, "")
            self.assertEqual(os.listdir(tmp), [], "the run left files in the temporary folder")
        self.assertIn(f"screenshot: {screenshot}\n", result.stdout)
        tour = re.search(r"^tour: frames-at-rest=(\d+) problems=(\d+) query=-$", result.stdout, re.M)
        self.assertIsNotNone(tour, result.stdout)
        self.assertEqual(tour.group(1), "0", "the idle page asked for animation frames")
        self.assertEqual(tour.group(2), "0")
        with open(screenshot, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")
        self.assert_shows_the_demo_page(screenshot, (1180, 820))


if __name__ == "__main__":
    unittest.main()
