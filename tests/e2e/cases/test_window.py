"""What frames find in the device-app window before their own scripts run (the window's
address, title and sizes are in test_shell_window.py)."""
import unittest

from velmo_e2e import x11
from velmo_e2e.case import E2ECase

FLAGS_SET = {"signIn": True, "share": True, "api": "object"}
NO_FLAGS = {"signIn": "undefined", "share": "undefined", "api": "object"}


class FramesAndFlags(E2ECase):
    def test_flags_are_set_in_the_top_frame_only_and_again_on_each_page_load(self):
        shell, page = self.start_shell_on_device_app()
        self.assertEqual(page.hello["atStart"], FLAGS_SET)
        # Frames get the command API but neither flag, from the same origin or another one.
        other = self.servers.https("localhost")
        for origin in (self.device_app, other):
            with self.subTest(frame_origin=origin.origin):
                page.run("add_iframe", src=origin.url("/frame"))
                frame = self.hub.wait_for_page(lambda p, o=origin: not p.top and p.origin == o.origin,
                                               what="the frame")
                self.assertEqual(frame.hello["atStart"], NO_FLAGS)
        # A new page load in the window, on the device app or elsewhere, gets the flags again.
        last = self.hub.clients()[-1]
        for target in (self.device_app.url("/second"), other.url("/third")):
            with self.subTest(page=target):
                page.run("navigate", href=target)
                page = self.hub.wait_for_page(lambda p: p.top, after=last, what=target)
                last = page
                self.assertEqual(page.href, target)
                self.assertEqual(page.hello["atStart"], FLAGS_SET)
        self.assertEqual(x11.visible_windows(self.session), [shell.window()])


if __name__ == "__main__":
    unittest.main()
