"""The run command's headless path: tools/demo-device-app/run.sh without a display starts
its own Xvfb, the demo server and the shell, and saves a screenshot once the page loaded."""
import os
import subprocess
import tempfile
import unittest

from velmo_e2e import config as config_module
from velmo_e2e.port_lock import PortLock

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "..", "tools", "demo-device-app", "run.sh")


class DemoRunCommand(unittest.TestCase):
    def test_headless_run_saves_a_screenshot_of_the_loaded_demo_page(self):
        config = config_module.load()
        build = os.path.dirname(os.path.dirname(config.shell))
        screenshot = os.path.join(build, "demo-device-app.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        with PortLock(config.device_app_port), tempfile.TemporaryDirectory(prefix="velmo-e2e-demo-") as home:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
                   "XDG_RUNTIME_DIR": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                   "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
            result = subprocess.run(["bash", RUN, build, "--screenshot-and-exit"], env=env, capture_output=True,
                                    text=True, timeout=300, start_new_session=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"screenshot: {screenshot}\n", result.stdout)
        with open(screenshot, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")
        size = subprocess.run(["identify", "-format", "%w %h", screenshot], capture_output=True, text=True,
                              check=True).stdout
        self.assertEqual(size, "1180 820")


if __name__ == "__main__":
    unittest.main()
