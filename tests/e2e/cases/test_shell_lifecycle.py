"""Start-up and life cycle of the real program: deep links at start, second starts, the
end when the window closes, and a window that cannot be created."""
import os
import signal
import time
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase

SESSION = "0b7e4f7c-3c41-4c8e-9f55-2a4d1c6b7e10"
BOOKING = "9A6F1C2E-77B0-4D7E-8E21-5C3B0F4A9D11"


class ShellLifecycle(E2ECase):
    def test_deep_link_and_second_starts(self):
        shell, page = self.start_shell_on_device_app(f"velmo-desktop://join?session={SESSION}")
        self.assertEqual(page.href, self.device_app.url(f"/?session={SESSION}"))
        self.wait_for_single_instance()
        window = shell.window()

        with self.subTest("second start with the link already shown"):
            second = self.start_shell(f"velmo-desktop://join?session={SESSION}")
            self.assertEqual(second.wait(), 0)
            self.assertEqual(second.stderr(), "")
            # The running page answers a step, so the second start was handled; no new page came.
            self.assertEqual(page.state()["href"], self.device_app.url(f"/?session={SESSION}"))
            time.sleep(2)
            self.assertEqual(self.hub.clients(), [page], "no page loaded again")

        with self.subTest("second start with another link"):
            second = self.start_shell(f"velmo-desktop://join?booking={BOOKING}", "ignored")
            self.assertEqual(second.wait(), 0)
            booked = self.wait_for_device_app_page(after=page)
            self.assertEqual(booked.href, self.device_app.url(f"/?booking={BOOKING}"))

        with self.subTest("second start without a link"):
            second = self.start_shell()
            self.assertEqual(second.wait(), 0)
            self.assertEqual(booked.state()["href"], self.device_app.url(f"/?booking={BOOKING}"))

        with self.subTest("one window only"):
            self.assertEqual(x11.visible_windows(self.session), [window])

        with self.subTest("closing the window ends the program with status 0"):
            shell.close_window()
            self.assertEqual(shell.wait(), 0)
            self.assertEqual(shell.stderr(), "")

    def test_second_start_gives_up_on_a_stuck_instance(self):
        shell, page = self.start_shell_on_device_app()
        self.wait_for_single_instance()
        window = shell.window()
        os.kill(shell.pid, signal.SIGSTOP)
        try:
            second = self.start_shell(f"velmo-desktop://join?session={SESSION}")
            self.assertEqual(second.wait(timeout=120), 0)
            self.assertEqual(second.stderr(), "")
        finally:
            os.kill(shell.pid, signal.SIGCONT)
        self.assertEqual(x11.visible_windows(self.session), [window])

    def test_invalid_link_opens_device_app(self):
        shell, page = self.start_shell_on_device_app(f"velmo-desktop://join?room={SESSION}")
        self.assertEqual(page.href, self.device_app.url("/"))

    def test_window_not_created_is_setup_failure(self):
        env = {key: value for key, value in self.session.env.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        stderr_path = self.session.path("logs", "no-display.stderr")
        with open(stderr_path, "wb") as stderr:
            process = self.session.processes.start([self.config.shell], env=env, stderr=stderr)
            status = process.wait(timeout=90)
        self.session.processes.forget_exited(process)
        with open(stderr_path, encoding="utf-8") as file:
            text = file.read()
        self.assertNotEqual(status, 0)
        self.assertTrue(text.startswith("Failed to setup app: "), text)
        self.assertEqual(x11.visible_windows(self.session), [])


if __name__ == "__main__":
    unittest.main()
