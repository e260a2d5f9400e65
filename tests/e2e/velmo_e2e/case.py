"""The base class of the end-to-end cases: each test method gets a fresh session (display,
bus, audio server, private dirs, fake browser) and fresh device-app servers, all torn down
after the method, also when it fails. A screenshot and the logs of every run are kept in
the build tree (artifacts/<test id>/)."""
import os
import shutil
import unittest

from . import config as config_module
from .device_app_server import Servers
from .session import Session
from .shell import Program, start_shell, wait_for_bus_name


class E2ECase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.config = config_module.load()
        self.session = Session(self.id().rsplit(".", 1)[-1])
        self.session.__enter__()
        self.addCleanup(self.session.close)
        self.servers = Servers(self.config)
        self.servers.__enter__()
        self.addCleanup(self.servers.close)
        # Cleanups run last-in first-out: the artifacts are saved while everything still runs.
        self.addCleanup(self._save_artifacts)

    @property
    def hub(self):
        return self.servers.hub

    @property
    def device_app(self):
        return self.servers.device_app

    def start_shell(self, *args, name=None, env=None):
        """velmo-desktop with these arguments; stopped at the end of the test if still running."""
        return start_shell(self.session, self.config, *args, name=name, env=env)

    def start_program(self, argv, name, env=None):
        return Program(self.session, argv, name, env=env)

    def wait_for_device_app_page(self, after=None, timeout=90, predicate=lambda page: True):
        """The next top-level page on the device-app origin that said hello (after `after`)."""
        return self.hub.wait_for_page(
            lambda page: page.top and page.origin == self.device_app.origin and predicate(page),
            timeout=timeout, after=after, what="a device-app page")

    def start_shell_on_device_app(self, *args, env=None):
        """Starts the shell and returns (program, its first device-app page)."""
        shell = self.start_shell(*args, env=env)
        return shell, self.wait_for_device_app_page()

    def wait_for_single_instance(self, timeout=90):
        """Waits until the running instance owns its application id on the session bus."""
        wait_for_bus_name(self.session, self.config.app_identifier, timeout)

    def _save_artifacts(self):
        target = os.path.join(self.config.artifacts_dir, self.id())
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target, exist_ok=True)
        try:
            self.session.screenshot(os.path.join(target, "screen.png"))
        except Exception as error:  # a broken display must not hide the test's own failure
            with open(os.path.join(target, "screenshot-failed.txt"), "w", encoding="utf-8") as file:
                file.write(str(error))
        shutil.copytree(self.session.path("logs"), os.path.join(target, "logs"), dirs_exist_ok=True)
        if os.path.isdir(self.session.path("browser")):
            shutil.copytree(self.session.path("browser"), os.path.join(target, "browser"), dirs_exist_ok=True)
