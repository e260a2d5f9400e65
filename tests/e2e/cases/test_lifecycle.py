"""How the program ends: closing its window, and a window that cannot be created."""
import unittest

from velmo_e2e.case import E2ECase


class Lifecycle(E2ECase):
    def close_running_shell(self):
        shell, page = self.start_shell_on_device_app()
        shell.close_window()
        self.assertEqual(shell.wait(), 0)
        return shell

    def test_closing_the_window_ends_the_program_with_status_0(self):
        self.close_running_shell()

    def test_closing_the_window_writes_nothing_to_stderr(self):
        self.assertEqual(self.close_running_shell().stderr(), "")

    def test_window_that_cannot_be_created_ends_with_the_setup_failure_text(self):
        # The display is opened when the window is created; with no display reachable that
        # creation fails, after start-up and the single-instance check went well.
        self.session.env.pop("DISPLAY")
        shell = self.start_shell()
        self.assertNotEqual(shell.wait(), 0)
        self.assertTrue(shell.stderr().startswith("Failed to setup app: "), shell.stderr())
        self.assertEqual(shell.stderr().count("\n"), 1, shell.stderr())
        self.assertEqual(self.hub.clients(), [])


if __name__ == "__main__":
    unittest.main()
